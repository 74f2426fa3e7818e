import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, applyTextScale } from "./look";
import { generateId } from "./ids";

function prefer(scheme: "dark" | "light" | null) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: scheme !== null && query.includes(scheme),
  }));
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.head.innerHTML = "";
});

describe("applyTheme", () => {
  it.each<[string, "dark" | "light" | "system", "dark" | "light" | null, boolean]>([
    ["dark", "dark", "light", true],
    ["light", "light", "dark", false],
    ["system preferring light", "system", "light", false],
    ["system preferring dark", "system", "dark", true],
    ["system on a platform that cannot tell", "system", null, true],
  ])("%s", (_label, theme, scheme, dark) => {
    document.head.innerHTML = '<meta name="theme-color" content="">';
    prefer(scheme);
    applyTheme(theme);
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
    expect(document.querySelector('meta[name="theme-color"]')!.getAttribute("content")).toBe(dark ? "#0B0E14" : "#F4F6FB");
  });

  it("applyTextScale sets the style variable", () => {
    applyTextScale(1.25);
    expect(document.documentElement.style.getPropertyValue("--qz-text-scale")).toBe("1.25");
  });
});

describe("generateId", () => {
  it("gives a UUID where offered, else time and eight base-36 characters", () => {
    expect(generateId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    vi.stubGlobal("crypto", {});
    expect(generateId()).toMatch(/^\d+-[0-9a-z]{8}$/);
  });
});
