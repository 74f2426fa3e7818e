import type { Theme } from "@ombrix/protocol";

function prefersDark(): boolean {
  try {
    if (typeof matchMedia !== "function") return true;
    const dark = matchMedia("(prefers-color-scheme: dark)");
    const light = matchMedia("(prefers-color-scheme: light)");
    // A platform that cannot tell counts as dark.
    return dark.matches || !light.matches;
  } catch {
    return true;
  }
}

export function applyTheme(theme: Theme): void {
  if (typeof document === "undefined") return;
  const dark = theme === "dark" || (theme === "system" && prefersDark());
  document.documentElement.classList.toggle("dark", dark);
  document.querySelector('meta[name="theme-color"]')?.setAttribute("content", dark ? "#0B0E14" : "#F4F6FB");
}

export function applyTextScale(scale: number): void {
  if (typeof document === "undefined") return;
  document.documentElement.style.setProperty("--qz-text-scale", String(scale));
}
