// The texts the request rules show, in every interface language. The schemas carry the Russian text (the
// default every caller has always seen); a message is put into another language by looking its Russian
// text up here, so one set of schemas serves both languages.
import type { Language } from "./records.ts";

/** Interface languages, the default first. */
export const LANGUAGES: readonly Language[] = ["ru", "en"];

const ru = {
  usernameMin: "Минимум 3 символа",
  usernameMax: "Максимум 32 символа",
  usernameChars: "Только латиница, цифры и _",
  displayNameMin: "Укажите имя",
  displayNameMax: "Слишком длинное имя",
  email: "Некорректный e-mail",
  passwordMin: "Пароль должен быть не короче 10 символов",
  passwordMax: "Пароль слишком длинный",
  passwordLetter: "Добавьте хотя бы одну букву",
  passwordDigit: "Добавьте хотя бы одну цифру",
  identifierMin: "Введите e-mail или username",
  passwordRequired: "Введите пароль",
  code: "Код — 6 цифр",
  groupTitleMin: "Название слишком короткое",
  messageEmpty: "Сообщение не может быть пустым",
  /** Client-only messages (forms). */
  passwordsMismatch: "Пароли не совпадают",
  codeClient: "Введите 6-значный код из письма",
} as const;

export type RuleTextKey = keyof typeof ru;

// Typed by the Russian keys: a text missing here, or one Russian lacks, does not compile.
const en: Readonly<Record<RuleTextKey, string>> = {
  usernameMin: "At least 3 characters",
  usernameMax: "At most 32 characters",
  usernameChars: "Only Latin letters, digits and _",
  displayNameMin: "Enter a name",
  displayNameMax: "The name is too long",
  email: "Invalid e-mail address",
  passwordMin: "The password must be at least 10 characters long",
  passwordMax: "The password is too long",
  passwordLetter: "Add at least one letter",
  passwordDigit: "Add at least one digit",
  identifierMin: "Enter your e-mail or username",
  passwordRequired: "Enter your password",
  code: "The code is 6 digits",
  groupTitleMin: "The title is too short",
  messageEmpty: "A message cannot be empty",
  passwordsMismatch: "The passwords do not match",
  codeClient: "Enter the 6-digit code from the e-mail",
};

/** Every rule text by language. */
export const RULE_TEXTS: { readonly ru: typeof ru; readonly en: Readonly<Record<RuleTextKey, string>> } = { ru, en };

/** One rule text in a language. */
export const ruleText = (key: RuleTextKey, language: Language = "ru"): string => RULE_TEXTS[language][key];

const keyOfRussian = new Map<string, RuleTextKey>(Object.entries(ru).map(([key, text]) => [text, key as RuleTextKey]));

/**
 * A message a rule reported, in `language`. The validator's generic messages ("String must contain at
 * least 3 character(s)") are English in every language and come back unchanged, as does any other text.
 */
export function translateRuleMessage(message: string, language: Language): string {
  const key = keyOfRussian.get(message);
  return key === undefined ? message : RULE_TEXTS[language][key];
}
