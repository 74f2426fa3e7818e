// Request rules shared by the client and the server. The server validates every body, query and
// realtime payload with these schemas; the client runs the same ones before sending where its forms
// check input themselves. Messages are the texts the user sees, reported in Russian and put into the
// caller's language by `ruleMessages`/`firstRuleMessage`. A rule without its own text reports the
// validator's generic message ("String must contain at least 3 character(s)"), English in every language.
import { z } from "zod";
import { cleanName, hasVisibleText } from "./names.ts";
import type { Language } from "./records.ts";
import { RULE_TEXTS, translateRuleMessage } from "./rule-texts.ts";

// ---- messages -------------------------------------------------------------------------------

/** The rule texts in Russian, the language the schemas report in (see `translateRuleMessage`). */
export const MESSAGES = RULE_TEXTS.ru;

// ---- field rules ----------------------------------------------------------------------------

export const platformSchema = z.enum(["web", "windows", "linux", "android", "unknown"]);
export const clientPlatformSchema = z.enum(["web", "windows", "linux", "android"]);

export const idSchema = z.string().min(8).max(64);

export const usernameSchema = z
  .string()
  .trim()
  .min(3, MESSAGES.usernameMin)
  .max(32, MESSAGES.usernameMax)
  .regex(/^[A-Za-z0-9_]+$/, MESSAGES.usernameChars)
  .toLowerCase();

/**
 * A name others see: invisible control and format characters are removed first, then the text is
 * trimmed; a name drawn as blank space only fails like an empty one, with the same message.
 */
function shownName(min: number, minMessage: string, max: number, maxMessage?: string) {
  return z
    .string()
    .transform(cleanName)
    .pipe(
      z
        .string()
        .trim()
        .min(min, minMessage)
        .max(max, maxMessage)
        .refine((name) => name === "" || hasVisibleText(name), minMessage),
    );
}

export const displayNameSchema = shownName(1, MESSAGES.displayNameMin, 60, MESSAGES.displayNameMax);

export const emailSchema = z
  .string()
  .trim()
  .min(3)
  .max(254)
  .toLowerCase()
  .regex(/^[^\s@]+@[^\s@]+\.[A-Za-z]{2,}$/, MESSAGES.email);

// а-я and А-Я as code point ranges leave out ё and Ё on purpose.
export const passwordSchema = z
  .string()
  .min(10, MESSAGES.passwordMin)
  .max(128, MESSAGES.passwordMax)
  .regex(/[a-zA-Zа-яА-Я]/, MESSAGES.passwordLetter)
  .regex(/[0-9]/, MESSAGES.passwordDigit);

const deviceFields = {
  deviceName: z.string().trim().max(80).optional(),
  platform: platformSchema.default("unknown"),
};

export const codeSchema = z.string().trim().regex(/^\d{6}$/, MESSAGES.code);

/** Decimal integer from a query text or a JSON number. */
const intSchema = z.union([z.number(), z.string().trim().regex(/^-?\d+$/).transform(Number)]).pipe(z.number().int());

const booleanText = z.enum(["true", "false"]);

// ---- authentication -------------------------------------------------------------------------

export const registerSchema = z.object({
  email: emailSchema,
  username: usernameSchema,
  displayName: displayNameSchema,
  password: passwordSchema,
  ...deviceFields,
});

export const confirmRegistrationSchema = z.object({
  email: emailSchema,
  code: codeSchema,
  ...deviceFields,
});

export const resendCodeSchema = z.object({ email: emailSchema });

export const loginSchema = z.object({
  identifier: z.string().trim().min(3, MESSAGES.identifierMin).max(254),
  password: z.string().min(1, MESSAGES.passwordRequired).max(128),
  remember: z.boolean().optional(),
  ...deviceFields,
});

export const refreshSchema = z.object({
  platform: platformSchema.default("unknown"),
  refreshToken: z.string().min(20).optional(),
});

export const logoutSchema = refreshSchema;

export const forgotPasswordSchema = z.object({ email: emailSchema });

export const resetPasswordSchema = z.object({
  token: z.string().min(20),
  password: passwordSchema,
});

export const changePasswordSchema = z.object({
  currentPassword: z.string().min(1),
  newPassword: passwordSchema,
});

export const deleteAccountSchema = z.object({ password: z.string().min(1) });

/** Accepted by the server although this client never sends it. */
export const emailPasswordSchema = z.object({ email: emailSchema, password: z.string().min(1) });

// ---- users ----------------------------------------------------------------------------------

export const updateProfileSchema = z.object({
  displayName: displayNameSchema.optional(),
  username: usernameSchema.optional(),
  bio: z.string().trim().max(280).nullable().optional(),
});

export const updateSettingsSchema = z.object({
  theme: z.enum(["dark", "light", "system"]).optional(),
  textScale: z.number().min(0.85).max(1.4).optional(),
  notifyMessages: z.boolean().optional(),
  notifySound: z.boolean().optional(),
  readReceipts: z.boolean().optional(),
  presencePrivacy: z.enum(["everyone", "contacts", "nobody"]).optional(),
  lastSeenPrivacy: z.enum(["everyone", "contacts", "nobody"]).optional(),
  language: z.enum(["ru", "en"]).optional(),
});

export const attachmentRefSchema = z.object({ attachmentId: idSchema });

export const fileIdSchema = z.object({ fileId: idSchema });

export const presenceValueSchema = z.enum(["online", "offline"]);

export const userSearchQuerySchema = z.object({
  q: z.string().trim().min(1).max(64),
  limit: intSchema.pipe(z.number().min(1).max(30)).default(20),
});

export const pageQuerySchema = z.object({
  limit: intSchema.pipe(z.number().min(1).max(100)).default(40),
  cursor: z.string().optional(),
});

// ---- chats ----------------------------------------------------------------------------------

export const createDirectSchema = z.object({ userId: idSchema });

const groupTitleSchema = shownName(2, MESSAGES.groupTitleMin, 80);

export const createGroupSchema = z.object({
  title: groupTitleSchema,
  description: z.string().trim().max(400).optional(),
  memberIds: z.array(idSchema).max(200).default([]),
});

export const updateGroupSchema = z.object({
  title: groupTitleSchema.optional(),
  description: z.string().trim().max(400).nullable().optional(),
});

export const addMembersSchema = z.object({ userIds: z.array(idSchema).min(1).max(200) });

export const roleSchema = z.object({ role: z.enum(["admin", "member"]) });

export const transferSchema = z.object({ userId: idSchema });

export const chatPreferencesSchema = z.object({
  pinned: z.boolean().optional(),
  archived: z.boolean().optional(),
  muted: z.boolean().optional(),
});

export const chatListQuerySchema = z.object({
  archived: booleanText.default("false"),
  q: z.string().trim().max(64).optional(),
});

export const readMarkSchema = z.object({ seq: z.number().int().min(0) });

// ---- messages -------------------------------------------------------------------------------

export const messageListQuerySchema = z.object({
  beforeSeq: intSchema.pipe(z.number().positive()).optional(),
  afterSeq: intSchema.pipe(z.number().min(0)).optional(),
  limit: intSchema.pipe(z.number().min(1).max(100)).default(40),
});

export const messageSearchQuerySchema = z.object({
  q: z.string().trim().min(1).max(128),
  chatId: idSchema.optional(),
  limit: intSchema.pipe(z.number().min(1).max(50)).default(20),
});

export const sendMessageSchema = z
  .object({
    clientId: z.string().trim().min(6).max(64),
    text: z.string().max(4096).optional(),
    attachmentIds: z.array(idSchema).max(10).default([]),
    replyToId: idSchema.optional(),
    forwardedFromId: idSchema.optional(),
  })
  // A forward carries the original's files, so it may come without text or attachments of its own.
  .superRefine((body, ctx) => {
    if ((body.text ?? "").trim() === "" && body.attachmentIds.length === 0 && !body.forwardedFromId) {
      ctx.addIssue({ code: z.ZodIssueCode.custom, message: MESSAGES.messageEmpty, path: ["text"] });
    }
  });

export const editMessageSchema = z.object({ text: z.string().trim().min(1).max(4096) });

export const deleteMessageSchema = z.object({ forEveryone: z.boolean().default(true) });

export const reactionSchema = z.object({ emoji: z.string().min(1).max(16) });

export const pinnedQuerySchema = z.object({ chatId: idSchema });

export const uploadQuerySchema = z.object({
  chatId: idSchema.optional(),
  durationSec: intSchema.pipe(z.number().min(0)).optional(),
});

// ---- realtime -------------------------------------------------------------------------------

export const chatSubscribeSchema = z.object({ chatId: idSchema });
export const typingSetSchema = z.object({ chatId: idSchema, isTyping: z.boolean() });
export const readEventSchema = z.object({ chatId: idSchema, seq: z.number().int().min(0) });

// ---- helpers --------------------------------------------------------------------------------

/** Messages of every failing rule in `language` (Russian by default), fields in their declared order. */
export function ruleMessages(error: z.ZodError, language: Language = "ru"): string[] {
  return error.issues.map((issue) => translateRuleMessage(issue.message, language));
}

/** The first failing rule's message for a value in `language` (Russian by default), or null when it passes. Forms show this one. */
export function firstRuleMessage(schema: z.ZodTypeAny, value: unknown, language: Language = "ru"): string | null {
  const result = schema.safeParse(value);
  const first = result.success ? undefined : result.error.issues[0];
  return first ? translateRuleMessage(first.message, language) : null;
}

// ---- what the client checks itself before sending -------------------------------------------

/** Registration form: e-mail, username, display name, password, in that order. */
export const registrationFormSchema = z.object({
  email: emailSchema,
  username: usernameSchema,
  displayName: displayNameSchema,
  password: passwordSchema,
});

/** Sign-in form. */
export const signInFormSchema = z.object({
  identifier: loginSchema.shape.identifier,
  password: loginSchema.shape.password,
});

/** Confirmation form: exactly six digits, with the form's own message. */
export const confirmationFormSchema = z.string().trim().regex(/^\d{6}$/, MESSAGES.codeClient);

/** Password reset form and the new password of a change. */
export const newPasswordFormSchema = passwordSchema;

/** Fixed limits the interface applies to inputs instead of messages. */
export const CLIENT_LIMITS = {
  profileDisplayName: 60,
  profileBio: 280,
  passwordChangeMin: 10,
  groupTitleMin: 2,
  messageText: 4096,
  filesPerPick: 10,
  searchMin: 2,
  textScaleMin: 0.85,
  textScaleMax: 1.4,
  textScaleStep: 0.05,
} as const;

export type RegisterBody = z.input<typeof registerSchema>;
export type ConfirmRegistrationBody = z.input<typeof confirmRegistrationSchema>;
export type LoginBody = z.input<typeof loginSchema>;
export type RefreshBody = z.input<typeof refreshSchema>;
export type ResetPasswordBody = z.input<typeof resetPasswordSchema>;
export type ChangePasswordBody = z.input<typeof changePasswordSchema>;
export type UpdateProfileBody = z.input<typeof updateProfileSchema>;
export type UpdateSettingsBody = z.input<typeof updateSettingsSchema>;
export type CreateGroupBody = z.input<typeof createGroupSchema>;
export type UpdateGroupBody = z.input<typeof updateGroupSchema>;
export type ChatPreferencesBody = z.input<typeof chatPreferencesSchema>;
export type SendMessageBody = z.input<typeof sendMessageSchema>;
