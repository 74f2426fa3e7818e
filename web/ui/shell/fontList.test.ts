import { afterEach, describe, expect, it } from "vitest";
import { PREF_KEYS } from "../../core/store/preferences";
import { fontFamilies, missingFamilies, recordFontList } from "./fontList";

const LIST = '"Inter", "Segoe UI", system-ui, -apple-system, sans-serif';

describe("the font list", () => {
  it("splits into its entries, quotes and commas inside quotes kept", () => {
    expect(fontFamilies(LIST)).toEqual(['"Inter"', '"Segoe UI"', "system-ui", "-apple-system", "sans-serif"]);
    expect(fontFamilies(` 'A, B' ,serif `)).toEqual(["'A, B'", "serif"]);
    expect(fontFamilies("")).toEqual([]);
  });

  // Widths as a layout would give them: a family this device has draws the sample its own way.
  const layout = (installed: string[]) => (fontFamily: string) => {
    const first = fontFamilies(fontFamily)[0]!;
    if (installed.includes(first)) return 300 + installed.indexOf(first);
    return fontFamily.endsWith("serif") && !fontFamily.endsWith("sans-serif") ? 250 : 280;
  };

  it.each([
    { installed: [], missing: ['"Inter"', '"Segoe UI"', "system-ui", "-apple-system"] },
    { installed: ["system-ui"], missing: ['"Inter"', '"Segoe UI"', "-apple-system"] },
    { installed: ['"Inter"', '"Segoe UI"', "system-ui", "-apple-system"], missing: [] },
  ])("finds the families that draw nothing, never the last: $installed", ({ installed, missing }) => {
    expect(missingFamilies(fontFamilies(LIST), layout(installed))).toEqual(missing);
  });

  it("tells nothing when the widths cannot tell one font from another", () => {
    expect(missingFamilies(fontFamilies(LIST), () => 0)).toBeNull();
    expect(missingFamilies(fontFamilies(LIST), () => 280)).toBeNull();
  });
});

describe("recordFontList", () => {
  afterEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute("style");
  });

  it("keeps what it remembered where there is no layout to measure with", () => {
    document.documentElement.style.setProperty("--qz-font-families", LIST);
    localStorage.setItem(PREF_KEYS.fontList, "system-ui, sans-serif");
    recordFontList(document);
    expect(localStorage.getItem(PREF_KEYS.fontList)).toBe("system-ui, sans-serif");
    expect(document.body.childElementCount).toBe(0);
  });
});
