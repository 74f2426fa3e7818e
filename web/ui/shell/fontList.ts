import { PREF_KEYS, removePreference, writePreference } from "../../core/store/preferences";

/** The theme's whole font list; `--qz-font` is the one in use, which the page's first script may shorten. */
const FAMILIES_PROPERTY = "--qz-font-families";
// Latin, Cyrillic and digits, so that a family with any of the interface's letters is seen; never
// shown (i18n-exempt).
const SAMPLE = "Ombrix Привет 0123 mmwwii";

/** The entries of a CSS font-family list, quotes kept. */
export function fontFamilies(list: string): string[] {
  return [...list.matchAll(/"[^"]*"|'[^']*'|[^,\s][^,]*/g)].map((m) => m[0].trim());
}

/**
 * The entries of `families` that draw nothing here: the sample's width with each one first is that
 * of two different fallbacks alone. Null when the widths can't tell (no layout). The last entry, the
 * generic family, always stays.
 */
export function missingFamilies(families: readonly string[], width: (fontFamily: string) => number): string[] | null {
  const monospace = width("monospace");
  const serif = width("serif");
  if (!(monospace > 0 && serif > 0) || monospace === serif) return null;
  return families.slice(0, -1).filter((family) => width(`${family}, monospace`) === monospace && width(`${family}, serif`) === serif);
}

/** Runs `measure` with the sample's width in a given font family; the sample is gone afterwards. */
function withSample<T>(doc: Document, measure: (width: (fontFamily: string) => number) => T): T {
  const span = doc.createElement("span");
  span.textContent = SAMPLE;
  span.setAttribute("aria-hidden", "true");
  span.style.cssText = "position:absolute;left:-9999px;top:0;visibility:hidden;white-space:nowrap;font-size:40px";
  doc.body.append(span);
  try {
    return measure((fontFamily) => {
      span.style.fontFamily = fontFamily;
      return span.getBoundingClientRect().width;
    });
  } finally {
    span.remove();
  }
}

/**
 * Remembers the font list without the families this device does not have, for the desktop page's
 * first script to use at the next launch; forgets it when every family is there. A family installed
 * since is found at this check and used again from the launch after.
 */
export function recordFontList(doc: Document = document): void {
  const families = fontFamilies(getComputedStyle(doc.documentElement).getPropertyValue(FAMILIES_PROPERTY));
  if (families.length < 2) return;
  const missing = withSample(doc, (width) => missingFamilies(families, width));
  if (missing === null) return;
  if (missing.length === 0) removePreference(PREF_KEYS.fontList);
  else writePreference(PREF_KEYS.fontList, families.filter((family) => !missing.includes(family)).join(", "));
}
