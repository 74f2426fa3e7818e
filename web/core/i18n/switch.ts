import { i18n, useLingui, type Messages } from "./runtime";
import type { User } from "@ombrix/protocol";
import { PREF_KEYS, readPreference, writePreference } from "../store/preferences";
import { useAppStore } from "../store/store";
import { deviceLanguage, isLanguage, preferredLanguages, SOURCE_LANGUAGE, type Language } from "./language";

// The Russian texts are in the code itself; only the other language has a catalogue, loaded when
// it is first needed, so it is never part of the start-up scripts of a Russian page.
const catalogues: Record<Language, () => Promise<Messages>> = {
  ru: () => Promise.resolve({}),
  en: () => import("../../locales/en/messages.po").then((module) => module.messages as Messages),
};

const loaded = new Set<Language>([SOURCE_LANGUAGE]);
/** The language asked for last: a slower earlier switch must not win over it. */
let wanted: Language | null = null;

export function activeLanguage(): Language {
  return isLanguage(i18n.locale) ? i18n.locale : SOURCE_LANGUAGE;
}

/** The active language; the calling component redraws when it changes. */
export function useLanguage(): Language {
  const { i18n: active } = useLingui();
  return isLanguage(active.locale) ? active.locale : SOURCE_LANGUAGE;
}

function activateLoaded(language: Language): void {
  if (i18n.locale !== language) i18n.activate(language);
  if (typeof document !== "undefined") document.documentElement.lang = language;
  // The last language used on this device is the one the next sign-in screen speaks.
  writePreference(PREF_KEYS.language, language);
}

/**
 * Makes `language` the interface's language as soon as its texts are here. Fails when they could
 * not be loaded (the interface keeps its language then); of calls that overlap, the last one wins.
 */
export async function switchLanguage(language: Language): Promise<void> {
  wanted = language;
  await loadLanguage(language);
  if (wanted === language) activateLoaded(language);
}

/** Fetches a language's texts without making it active (at once when they are already here). */
export async function loadLanguage(language: Language): Promise<void> {
  if (loaded.has(language)) return;
  i18n.load(language, await catalogues[language]());
  loaded.add(language);
}

/**
 * Chooses the language of a page that has just opened. Russian is active at once; when this device
 * speaks English the page waits for the English texts (the returned promise, which never fails: if
 * they cannot be had the page stays Russian), so nothing Russian shows first.
 */
export function startLanguage(): Promise<void> | null {
  i18n.activate(SOURCE_LANGUAGE);
  const language = deviceLanguage(readPreference(PREF_KEYS.language), preferredLanguages());
  if (language === SOURCE_LANGUAGE) {
    wanted = language;
    activateLoaded(language);
    return null;
  }
  return switchLanguage(language).catch(() => undefined);
}

const userLanguage = (user: User | null) => user?.language;

/**
 * Keeps the interface in the signed-in user's language: at sign-in, at a resumed session and when the
 * setting changes (here or on another device). Gives the function that stops it.
 */
export function followUserLanguage(): () => void {
  const follow = (language: string | undefined) => {
    if (isLanguage(language) && (language !== activeLanguage() || wanted !== language)) {
      void switchLanguage(language).catch(() => undefined);
    }
  };
  follow(userLanguage(useAppStore.getState().user));
  return useAppStore.subscribe((state, previous) => {
    if (userLanguage(state.user) !== userLanguage(previous.user)) follow(userLanguage(state.user));
  });
}
