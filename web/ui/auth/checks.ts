import type { z } from "zod";
import {
  newPasswordFormSchema, registrationFormSchema, ruleText, signInFormSchema, translateRuleMessage,
} from "@ombrix/protocol";
import { activeLanguage } from "../../core/i18n";

/** Either the normalised values to send, or the message of the first rule that failed. */
export type Checked<T> = { ok: true; value: T } | { ok: false; message: string };

function check<S extends z.ZodTypeAny>(schema: S, input: unknown): Checked<z.output<S>> {
  const result = schema.safeParse(input);
  if (result.success) return { ok: true, value: result.data };
  // The rules report in Russian; the form shows their text in the interface's language.
  return { ok: false, message: translateRuleMessage(result.error.issues[0]?.message ?? "", activeLanguage()) };
}

export const checkSignIn = (identifier: string, password: string) =>
  check(signInFormSchema, { identifier, password });

/** Mismatched passwords are reported before any other rule. */
export function checkRegistration(fields: {
  email: string;
  username: string;
  displayName: string;
  password: string;
  passwordRepeat: string;
}) {
  const { passwordRepeat, ...rest } = fields;
  if (rest.password !== passwordRepeat) return { ok: false, message: ruleText("passwordsMismatch", activeLanguage()) } as const;
  return check(registrationFormSchema, rest);
}

/** The strength rules come first here; the repeat is compared only for an acceptable password. */
export function checkNewPassword(password: string, passwordRepeat: string): Checked<string> {
  const strength = check(newPasswordFormSchema, password);
  if (!strength.ok) return strength;
  if (password !== passwordRepeat) return { ok: false, message: ruleText("passwordsMismatch", activeLanguage()) };
  return { ok: true, value: password };
}

const SIX_DIGITS = /^[0-9]{6}$/;

/** The confirmation code from the e-mail: six digits, spaces around them ignored. */
export function checkCode(code: string): Checked<string> {
  const trimmed = code.trim();
  return SIX_DIGITS.test(trimmed) ? { ok: true, value: trimmed } : { ok: false, message: ruleText("codeClient", activeLanguage()) };
}
