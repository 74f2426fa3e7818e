import { expect, test, type Page } from "@playwright/test";

/** Elements sticking out of the window on the right, outside any box that clips or scrolls them. */
function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const clipped = (el: Element): boolean => {
      for (let p = el.parentElement; p; p = p.parentElement) {
        const x = getComputedStyle(p).overflowX;
        if (x === "auto" || x === "scroll" || x === "hidden" || x === "clip") return true;
      }
      return false;
    };
    const found: string[] = [];
    for (const el of Array.from(document.querySelectorAll("body *"))) {
      const rect = el.getBoundingClientRect();
      if (rect.width === 0 || rect.right <= width + 1 || clipped(el)) continue;
      found.push(`${el.tagName.toLowerCase()}.${el.className} → ${Math.round(rect.right)}px`);
    }
    if (document.documentElement.scrollWidth > width) found.push(`page scrolls to ${document.documentElement.scrollWidth}px`);
    return found;
  });
}

/** A screen's name and the steps that bring it up from the one before. */
export type Screen = [name: string, arrange: () => Promise<void>];

/** Brings up each screen in turn, photographs it into the test's output folder and checks it fits. */
export async function shootScreens(page: Page, width: number, screens: readonly Screen[]): Promise<void> {
  for (const [name, arrange] of screens) {
    await arrange();
    await page.waitForTimeout(250);
    await page.screenshot({ path: test.info().outputPath(`${width}-${name}.png`) });
    expect(await overflowing(page), `${name} at ${width}px`).toEqual([]);
  }
}
