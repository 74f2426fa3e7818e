import type { Language } from "@ombrix/protocol";

export type { Language };

/** The languages of the interface; Russian is the one the texts are written in. */
export const LANGUAGES: readonly Language[] = ["ru", "en"];
export const SOURCE_LANGUAGE: Language = "ru";

export function isLanguage(value: unknown): value is Language {
  return value === "ru" || value === "en";
}

/**
 * The language before anyone has signed in: the last one used on this device, else the first of
 * the browser's (or system's) preferred languages that the interface speaks, else Russian.
 * Self-contained on purpose: the desktop page runs its source before its scripts have loaded
 * (scripts/prerender.ts), to show the sign-in form drawn in that language.
 */
export function deviceLanguage(stored: string | null, preferred: readonly string[]): Language {
  const known = (value: string | null | undefined): value is Language => value === "ru" || value === "en";
  if (known(stored)) return stored;
  for (const tag of preferred) {
    const primary = tag.split(/[-_]/)[0]?.toLowerCase();
    if (known(primary)) return primary;
  }
  return "ru";
}

/** The browser's preferred languages, best first; none where it cannot tell. */
export function preferredLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages?.length) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}
