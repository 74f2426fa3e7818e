import { expect, test, type Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";

// The desktop build's page as the host serves it, marked with what the host found in the keyring.
const DIST = fileURLToPath(new URL("../dist-native", import.meta.url));
const ORIGIN = "http://desktop.test";
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

test.use({ viewport: { width: 1240, height: 820 } });

async function serveDesktopPage(page: Page, mark: string | null) {
  await page.route(`${ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(DIST, path === "/" ? "index.html" : path);
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      return route.fulfill({ status: 404 });
    }
    if (path === "/" && mark !== null) body = Buffer.from(body.toString().replace("<html", `<html data-stored-session="${mark}"`));
    return route.fulfill({ body, contentType: TYPES[extname(file)] ?? "application/octet-stream" });
  });
}

test("before any script, the built-in sign-in form shows only where the host found no stored session", async ({ browser }) => {
  for (const [mark, shown] of [["no", true], ["yes", false], [null, false]] as const) {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await serveDesktopPage(page, mark);
    await page.goto(`${ORIGIN}/`);
    const password = page.getByLabel("Пароль", { exact: true });
    await expect(password, `marked ${mark}`).toHaveCount(1);
    if (shown) await expect(password, `marked ${mark}`).toBeVisible();
    else await expect(password, `marked ${mark}`).toBeHidden();
    await context.close();
  }
});

test("the live form takes the place of the built-in one without moving it", async ({ browser }) => {
  const box = async (javaScriptEnabled: boolean) => {
    const context = await browser.newContext({ javaScriptEnabled });
    const page = await context.newPage();
    await serveDesktopPage(page, "no");
    await page.goto(`${ORIGIN}/`);
    if (javaScriptEnabled) await expect(page.locator(".qz-prerendered")).toHaveCount(0);
    const boxes = await Promise.all(
      [page.getByLabel("E-mail или username"), page.getByLabel("Пароль", { exact: true }), page.getByRole("button", { name: "Войти" })]
        .map((field) => field.boundingBox()),
    );
    await context.close();
    return boxes;
  };
  expect(await box(true)).toEqual(await box(false));
});

test("the built-in form does not send itself before the scripts have taken over", async ({ browser }) => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await serveDesktopPage(page, "no");
  const pages: string[] = [];
  page.on("request", (r) => void (r.resourceType() === "document" && pages.push(r.url())));
  await page.goto(`${ORIGIN}/`);
  await page.getByLabel("E-mail или username").fill("anna");
  await page.getByLabel("Пароль", { exact: true }).fill("secret12345");
  await page.getByLabel("Пароль", { exact: true }).press("Enter");
  await page.getByRole("button", { name: "Войти" }).click();
  await page.waitForTimeout(500);
  expect(pages).toEqual([`${ORIGIN}/`]);
  await expect(page.getByLabel("Пароль", { exact: true })).toHaveValue("secret12345");
  await context.close();
});

test("the interface starts whatever the host found, and after the built-in form where it shows", async ({ browser }) => {
  for (const mark of ["no", "yes", null]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await serveDesktopPage(page, mark);
    await page.goto(`${ORIGIN}/`);
    // The built-in forms are gone once the interface has drawn its first screen.
    await expect(page.locator(".qz-prerendered"), `marked ${mark}`).toHaveCount(0);
    await context.close();
  }
});

test("the page leaves out, from the next launch on, the fonts this device does not have", async ({ browser }) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await serveDesktopPage(page, "no");
  await page.goto(`${ORIGIN}/`);
  const remembered = () => page.evaluate(() => localStorage.getItem("taluse.fontList"));
  await expect.poll(remembered, { timeout: 10_000 }).not.toBeNull();
  const list = (await remembered())!;
  // No Debian machine has Windows' font; the generic family at the end always stays.
  expect(list).not.toContain("Segoe UI");
  expect(list).toMatch(/sans-serif$/);
  const bodyFont = () => page.evaluate(() => getComputedStyle(document.body).fontFamily);
  expect(await bodyFont()).toContain("Segoe UI");
  await page.reload();
  expect(await bodyFont()).toBe(list);
  await context.close();
});
