// What the server says to people, in the language of whoever it says it to.
import Negotiator from "negotiator";
import { LANGUAGES, type Language } from "@ombrix/protocol";
import { ru } from "./ru.ts";
import { en } from "./en.ts";

export type { Language } from "@ombrix/protocol";

/**
 * Every language has the Russian keys, each a text or a function of the same parameters; a key missing
 * in a language, or one only it has, does not compile.
 */
export type Catalogue = { readonly [K in keyof typeof ru]: (typeof ru)[K] extends string ? string : (typeof ru)[K] };

export type TextKey = keyof Catalogue;

const CATALOGUES: Readonly<Record<Language, Catalogue>> = { ru, en };

type ParamsOf<K extends TextKey> = Catalogue[K] extends (params: infer P) => string ? [params: P] : [];

/** A text in the listener's language, decided once it is known whom it is said to. */
export type Wording = (language: Language) => string | string[];

/** One catalogue text in `language`. */
export function textIn<K extends TextKey>(language: Language, key: K, ...params: ParamsOf<K>): string {
  const entry: string | ((params: never) => string) = CATALOGUES[language][key];
  return typeof entry === "string" ? entry : (entry as (params: unknown) => string)(params[0]);
}

/** A catalogue text for a listener not yet known. */
export const say =
  <K extends TextKey>(key: K, ...params: ParamsOf<K>): Wording =>
  (language) =>
    textIn(language, key, ...params);

/**
 * The language a request's `Accept-Language` prefers among ours, q-values respected ("en-GB" counts as
 * English); Russian when it names none of them or is absent.
 */
export function languageFromHeader(acceptLanguage: string | string[] | undefined): Language {
  const header = Array.isArray(acceptLanguage) ? acceptLanguage.join(",") : acceptLanguage;
  if (!header) return "ru";
  return (new Negotiator({ headers: { "accept-language": header } }).language([...LANGUAGES]) as Language | undefined) ?? "ru";
}
