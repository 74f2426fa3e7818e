import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { io } from "socket.io-client";
import { firstRuleMessage, RULE_TEXTS, registrationFormSchema, ruleText } from "@ombrix/protocol";
import { ru } from "../src/texts/ru.ts";
import { en } from "../src/texts/en.ts";
import { languageFromHeader } from "../src/texts/catalogue.ts";
import { call, connect, lastMail, registerUser, startServer, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
let russian: TestUser;
let english: TestUser;
beforeAll(async () => {
  server = await startServer();
  russian = await registerUser(server);
  english = await registerUser(server);
  expect((await call(server, "/users/me/settings", { method: "PATCH", token: english.token, body: { language: "en" } })).status).toBe(200);
});
afterAll(() => server.close());

const NO_CHAT = "no-such-chat-id";

// Errors anyone may get: the request's Accept-Language decides.
const publicErrors = [
  {
    name: "wrong credentials",
    path: "/auth/login",
    body: { identifier: "nobody_here", password: "whatever" },
    status: 401,
    code: "INVALID_CREDENTIALS",
    ru: "Неверный логин или пароль",
    en: "Wrong username or password",
  },
  {
    name: "rule texts, the validator's own staying English",
    path: "/auth/register",
    body: { email: "@", username: "a", displayName: "", password: "1234567890" },
    status: 400,
    code: "VALIDATION_ERROR",
    ru: ["String must contain at least 3 character(s)", "Некорректный e-mail", "Минимум 3 символа", "Укажите имя", "Добавьте хотя бы одну букву"],
    en: ["String must contain at least 3 character(s)", "Invalid e-mail address", "At least 3 characters", "Enter a name", "Add at least one letter"],
  },
  { name: "no token", path: "/users/me", status: 401, code: "UNAUTHORIZED", ru: "Требуется вход", en: "Sign-in required" },
  { name: "unknown route", path: "/no/such/route", status: 404, code: "NOT_FOUND", ru: "Не найдено", en: "Not found" },
];

const headers = [
  { name: "no Accept-Language", header: undefined, language: "ru" },
  { name: "English preferred by q-value", header: "de, ru;q=0.5, en-GB;q=0.8", language: "en" },
  { name: "only unknown languages", header: "de, fr;q=0.9", language: "ru" },
] as const;

describe("errors anyone may get follow Accept-Language; codes never change", () => {
  test.each(publicErrors.flatMap((e) => headers.map((h) => ({ ...e, ...h, label: `${e.name}, ${h.name}` }))))("$label", async (c) => {
    const res = await call(server, c.path, { body: c.body, headers: c.header ? { "accept-language": c.header } : {} });
    expect(res.status).toBe(c.status);
    expect(res.body).toEqual({ message: c[c.language], code: c.code });
  });
});

// Errors of signed-in callers: their setting decides, whatever the request asks for.
const callerErrors = [
  { name: "missing chat", path: `/chats/${NO_CHAT}`, status: 404, code: "CHAT_NOT_FOUND", ru: "Чат не найден", en: "Chat not found" },
  { name: "chat with oneself", path: "/chats/direct", self: true, status: 400, code: "SELF_CHAT", ru: "Нельзя создать чат с самим собой", en: "You cannot start a chat with yourself" },
  { name: "group title rule", path: "/chats/group", body: { title: " x " }, status: 400, code: "VALIDATION_ERROR", ru: ["Название слишком короткое"], en: ["The title is too short"] },
];

const callers = [
  { name: "setting ru, asking for en", who: () => russian, header: "en", language: "ru" },
  { name: "setting en, asking for ru", who: () => english, header: "ru", language: "en" },
] as const;

describe("errors of a signed-in caller follow the caller's setting", () => {
  test.each(callerErrors.flatMap((e) => callers.map((c) => ({ ...e, ...c, label: `${e.name}, ${c.name}` }))))("$label", async (c) => {
    const user = c.who();
    const body = "self" in c ? { userId: user.id } : c.body;
    const res = await call(server, c.path, { token: user.token, body, headers: { "accept-language": c.header } });
    expect(res.status).toBe(c.status);
    expect(res.body).toEqual({ message: c[c.language], code: c.code });
  });
});

test("Accept-Language: q-values decide, regional variants count, unknown or refused ones fall back to Russian", () => {
  const cases: [string | undefined, string][] = [
    [undefined, "ru"],
    ["en-US,en;q=0.9", "en"],
    ["ru;q=0.1, en;q=0.8", "en"],
    ["en;q=0, ru", "ru"],
    ["en;q=0", "ru"],
    ["*", "ru"],
    ["zh, *;q=0.1", "ru"],
    ["en;q=nonsense", "ru"],
  ];
  for (const [header, language] of cases) expect([header, languageFromHeader(header)]).toEqual([header, language]);
});

describe("mails are written in the language of the form that asked for them", () => {
  const mailOf = async (email: string) =>
    (await call<{ mails: { subject: string; text: string; code: string | null; token: string | null }[] }>(server, `/dev/outbox?to=${email}`)).body.mails.at(-1)!;

  test("registration code: English when asked in English, Russian by default, and the resent code likewise", async () => {
    const form = { username: "mail_en", displayName: "Mail", password: "correct horse 42" };
    const asked = await call(server, "/auth/register", { body: { ...form, email: "mail-en@example.test" }, headers: { "accept-language": "en-US,en;q=0.9" } });
    expect(asked.status).toBe(200);
    const mail = await mailOf("mail-en@example.test");
    expect(mail.subject).toBe("Ombrix confirmation code");
    expect(mail.text).toBe(`Your confirmation code: ${mail.code}\nThe code is valid for 10 minutes.`);

    expect((await call(server, "/auth/register/resend", { body: { email: "mail-en@example.test" } })).status).toBe(200);
    const resent = await mailOf("mail-en@example.test");
    expect(resent.subject).toBe("Код подтверждения Ombrix");
    expect(resent.text).toBe(`Ваш код подтверждения: ${resent.code}\nКод действует 10 минут.`);

    await call(server, "/auth/register/resend", { body: { email: "mail-en@example.test" }, headers: { "accept-language": "en" } });
    expect((await mailOf("mail-en@example.test")).subject).toBe("Ombrix confirmation code");
  });

  test("password reset: English when asked in English, even for an account whose setting is Russian", async () => {
    await call(server, "/auth/password/forgot", { body: { email: russian.email }, headers: { "accept-language": "en" } });
    const mail = await mailOf(russian.email);
    const token = await lastMail(server, russian.email, "token");
    expect(mail.subject).toBe("Ombrix password reset");
    expect(mail.text).toBe(`To set a new password, open this link (valid for one hour):\n${server.app.ctx.config.publicUrl}/?token=${token}`);
  });
});

test("realtime: a refused event's acknowledgement is in the user's language, a refused handshake in the request's", async () => {
  for (const [user, text] of [
    [english, "Chat not found"],
    [russian, "Чат не найден"],
  ] as const) {
    const device = await connect(server, user.token);
    const ack = await device.socket.timeout(3000).emitWithAck("message:read", { chatId: NO_CHAT, seq: 1 });
    expect(ack).toEqual({ message: text, code: "CHAT_NOT_FOUND" });
    device.close();
  }

  const socket = io(server.origin, { auth: { token: "nonsense" }, transports: ["websocket"], reconnection: false, forceNew: true, extraHeaders: { "accept-language": "en" } });
  const refused = await new Promise<Error & { data?: unknown }>((resolve) => socket.once("connect_error", resolve));
  socket.close();
  expect(refused.data).toEqual({ code: "UNAUTHORIZED", message: "Sign-in required" });
});

test("no English text is left in Russian, and Russian rule texts are unique (they identify the rule)", () => {
  const params = { name: "Name", code: "123456", link: "https://example.test/?token=t" };
  const said = (entry: string | ((p: typeof params) => string)) => (typeof entry === "string" ? entry : entry(params));
  const cyrillic = /[А-Яа-яЁё]/;
  const russianLeft = [...Object.entries(en), ...Object.entries(RULE_TEXTS.en)].filter(([, entry]) => cyrillic.test(said(entry)));
  expect(russianLeft).toEqual([]);
  // Functions of the same parameters in both languages use them all.
  for (const [key, entry] of Object.entries(ru)) {
    if (typeof entry === "string") continue;
    const used = Object.values(params).filter((value) => entry(params).includes(value));
    expect([key, Object.values(params).filter((value) => said(en[key as keyof typeof en]).includes(value))]).toEqual([key, used]);
  }
  const russianRules = Object.values(RULE_TEXTS.ru);
  expect(new Set(russianRules).size).toBe(russianRules.length);
});

test("a form's first failing rule in either language, Russian by default, as the client shows it", () => {
  const fields = { email: "a@b.cc", username: "ab", displayName: "X", password: "abcdefgh12" };
  expect(firstRuleMessage(registrationFormSchema, fields)).toBe("Минимум 3 символа");
  expect(firstRuleMessage(registrationFormSchema, fields, "en")).toBe("At least 3 characters");
  expect(firstRuleMessage(registrationFormSchema, { ...fields, email: "x" }, "en")).toBe("String must contain at least 3 character(s)");
  expect(firstRuleMessage(registrationFormSchema, { ...fields, username: "abc" }, "en")).toBeNull();
  expect([ruleText("passwordsMismatch"), ruleText("passwordsMismatch", "en")]).toEqual(["Пароли не совпадают", "The passwords do not match"]);
});
