import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { UploadResult } from "@ombrix/protocol";
import { call, registerUser, startServer, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
let alice: TestUser;
let chatId: string;
let groupId: string;
beforeAll(async () => {
  server = await startServer({ bodyLimit: 64 * 1024 });
  alice = await registerUser(server);
  const bob = await registerUser(server);
  chatId = (await call(server, "/chats/direct", { token: alice.token, body: { userId: bob.id } })).body.id;
  groupId = (await call(server, "/chats/group", { token: alice.token, body: { title: "Rules", memberIds: [bob.id] } })).body.id;
});
afterAll(() => server.close());

const valid = { email: "rules@example.test", username: "rules_user", displayName: "Rules", password: "abcdefgh12" };

// Each row: what is sent, and the exact list of messages the 400 answer must carry (field order).
const cases: { name: string; path: string; method?: string; auth?: boolean; body?: unknown; query?: string; messages: string[] }[] = [
  { name: "username too short", path: "/auth/register", body: { ...valid, username: " ab " }, messages: ["Минимум 3 символа"] },
  { name: "username too long", path: "/auth/register", body: { ...valid, username: "a".repeat(33) }, messages: ["Максимум 32 символа"] },
  { name: "username characters", path: "/auth/register", body: { ...valid, username: "имя-user" }, messages: ["Только латиница, цифры и _"] },
  { name: "display name blank", path: "/auth/register", body: { ...valid, displayName: "   " }, messages: ["Укажите имя"] },
  { name: "display name long", path: "/auth/register", body: { ...valid, displayName: "я".repeat(61) }, messages: ["Слишком длинное имя"] },
  { name: "e-mail pattern", path: "/auth/register", body: { ...valid, email: "a@b.c1" }, messages: ["Некорректный e-mail"] },
  { name: "e-mail short", path: "/auth/register", body: { ...valid, email: "@" }, messages: ["String must contain at least 3 character(s)", "Некорректный e-mail"] },
  { name: "password short, no digit", path: "/auth/register", body: { ...valid, password: "abc" }, messages: ["Пароль должен быть не короче 10 символов", "Добавьте хотя бы одну цифру"] },
  { name: "password ё is no letter", path: "/auth/register", body: { ...valid, password: "ёёёёё12345" }, messages: ["Добавьте хотя бы одну букву"] },
  { name: "password long", path: "/auth/register", body: { ...valid, password: `a1${"b".repeat(127)}` }, messages: ["Пароль слишком длинный"] },
  {
    name: "all fields in field order",
    path: "/auth/register",
    body: { email: "x", username: "a", displayName: "", password: "1234567890" },
    messages: ["String must contain at least 3 character(s)", "Некорректный e-mail", "Минимум 3 символа", "Укажите имя", "Добавьте хотя бы одну букву"],
  },
  { name: "unknown platform", path: "/auth/register", body: { ...valid, platform: "ios" }, messages: ["Invalid enum value. Expected 'web' | 'windows' | 'linux' | 'android' | 'unknown', received 'ios'"] },
  { name: "sign-in fields", path: "/auth/login", body: { identifier: " a ", password: "" }, messages: ["Введите e-mail или username", "Введите пароль"] },
  { name: "code", path: "/auth/register/confirm", body: { email: valid.email, code: "12345a" }, messages: ["Код — 6 цифр"] },
  { name: "refresh token short", path: "/auth/refresh", body: { platform: "windows", refreshToken: "short" }, messages: ["String must contain at least 20 character(s)"] },
  { name: "reset token short", path: "/auth/password/reset", body: { token: "t", password: valid.password }, messages: ["String must contain at least 20 character(s)"] },
  { name: "group title", path: "/chats/group", auth: true, body: { title: " x " }, messages: ["Название слишком короткое"] },
  { name: "member id length", path: "/chats/group", auth: true, body: { title: "Team", memberIds: ["short"] }, messages: ["String must contain at least 8 character(s)"] },
  { name: "empty message", path: "/chats/:chat/messages", auth: true, body: { clientId: "client-1", text: "   " }, messages: ["Сообщение не может быть пустым"] },
  { name: "clientId short", path: "/chats/:chat/messages", auth: true, body: { clientId: "abc", text: "hi" }, messages: ["String must contain at least 6 character(s)"] },
  { name: "too many attachments", path: "/chats/:chat/messages", auth: true, body: { clientId: "client-2", attachmentIds: Array.from({ length: 11 }, (_, i) => `file-id-${i}`) }, messages: ["Array must contain at most 10 element(s)"] },
  { name: "settings text scale", path: "/users/me/settings", method: "PATCH", auth: true, body: { textScale: 2 }, messages: ["Number must be less than or equal to 1.4"] },
  { name: "settings theme", path: "/users/me/settings", method: "PATCH", auth: true, body: { theme: "blue" }, messages: ["Invalid enum value. Expected 'dark' | 'light' | 'system', received 'blue'"] },
  { name: "role", path: "/chats/:group/members/someone1/role", auth: true, body: { role: "owner" }, messages: ["Invalid enum value. Expected 'admin' | 'member', received 'owner'"] },
  { name: "identifier in a path", path: "/chats/short/messages", method: "GET", auth: true, messages: ["String must contain at least 8 character(s)"] },
  { name: "read mark", path: "/chats/:chat/read", auth: true, body: { seq: -1 }, messages: ["Number must be greater than or equal to 0"] },
  { name: "page limit", path: "/chats/:chat/messages", method: "GET", auth: true, query: "?limit=101", messages: ["Number must be less than or equal to 100"] },
  { name: "beforeSeq zero", path: "/chats/:chat/messages", method: "GET", auth: true, query: "?beforeSeq=0", messages: ["Number must be greater than 0"] },
  { name: "user search blank", path: "/users/search", method: "GET", auth: true, query: "?q=%20", messages: ["String must contain at least 1 character(s)"] },
  { name: "message search long", path: "/messages/search", method: "GET", auth: true, query: `?q=${"a".repeat(129)}`, messages: ["String must contain at most 128 character(s)"] },
];

describe("request rules answer 400 with every failing rule's text", () => {
  test.each(cases)("$name", async (c) => {
    const path = c.path.replace(":chat", chatId).replace(":group", groupId) + (c.query ?? "");
    const res = await call(server, path, { method: c.method, body: c.body, token: c.auth ? alice.token : undefined });
    expect(res.status).toBe(400);
    expect(res.body).toEqual({ message: c.messages, code: "VALIDATION_ERROR" });
  });
});

test("values are normalised before use: trimmed, lower-cased username and e-mail", async () => {
  const res = await call(server, "/users/me", { method: "PATCH", token: alice.token, body: { username: "  New_Name  ", displayName: "  Алиса ", bio: "  " } });
  expect(res.status).toBe(200);
  expect(res.body).toMatchObject({ username: "new_name", displayName: "Алиса", bio: null });
});

describe("malformed requests", () => {
  test("broken JSON is 400, an oversized body 413, an unknown route 404, all as JSON without internals", async () => {
    const broken = await fetch(`${server.base}/auth/login`, { method: "POST", headers: { "content-type": "application/json" }, body: "{oops" });
    expect(broken.status).toBe(400);
    expect(await broken.json()).toEqual({ message: "Некорректное тело запроса", code: "BAD_BODY" });

    const big = await fetch(`${server.base}/auth/login`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ identifier: "x".repeat(100_000), password: "p" }),
    });
    expect(big.status).toBe(413);
    expect(await big.json()).toEqual({ message: "Слишком большой запрос", code: "PAYLOAD_TOO_LARGE" });

    for (const path of ["/api/nothing/here", "/api/chats/x/y/z/w"]) {
      const missing = await fetch(`${server.origin}${path}`);
      expect(missing.status).toBe(404);
      expect(await missing.json()).toEqual({ message: "Не найдено", code: "NOT_FOUND" });
    }
  });

  test("a call without a valid token is 401 and names no internals", async () => {
    for (const token of [undefined, "garbage", `${alice.token}x`]) {
      const res = await call(server, "/chats", { token });
      expect(res.status).toBe(401);
      expect(res.body).toEqual({ message: "Требуется вход", code: "UNAUTHORIZED" });
    }
  });
});

describe("names", () => {
  const profile = (displayName: string) => call(server, "/users/me", { method: "PATCH", token: alice.token, body: { displayName } });

  // What is sent, and what is kept: controls, direction overrides and zero-width characters go; the
  // joiners that scripts and emoji need stay between the characters they join.
  const kept: [string, string][] = [
    ["inv\u202Eexe.txt", "invexe.txt"],
    ["\u2067Eve\u2069\u200E", "Eve"],
    ["\u200BAl\u200Bice\uFEFF", "Alice"],
    ["Bob\u0007\u0000\u001b[31m", "Bob[31m"],
    ["Tab\tand\nline", "Tab and line"],
    ["\u200DZoe\u200C", "Zoe"],
    ["محمد علي", "محمد علي"],
    ["李小龙", "李小龙"],
    ["मनोज कुमार", "मनोज कुमार"],
    ["می\u200Cخواهم", "می\u200Cخواهم"],
    ["👨\u200D👩\u200D👧 Семья", "👨\u200D👩\u200D👧 Семья"],
    ["❤\uFE0F Jürgen Ø", "❤\uFE0F Jürgen Ø"],
  ];
  test.each(kept)("display name %j is kept as %j", async (sent, stored) => {
    const res = await profile(sent);
    expect(res.status).toBe(200);
    expect(res.body.displayName).toBe(stored);
  });

  test("names of invisible characters only are refused with the rules' messages", async () => {
    for (const name of ["\u200B\u200D\u2060", "\u3164\u3164", "\u202E \u200F", "\u2800"]) {
      expect((await profile(name)).body, JSON.stringify(name)).toEqual({ message: ["Укажите имя"], code: "VALIDATION_ERROR" });
    }
    const group = await call(server, "/chats/group", { token: alice.token, body: { title: "\u202EA\u200B" } });
    expect(group.body).toEqual({ message: ["Название слишком короткое"], code: "VALIDATION_ERROR" });
    const renamed = await call(server, `/chats/${groupId}`, { method: "PATCH", token: alice.token, body: { title: "Re\u202Ed\u200B" } });
    expect(renamed.body.title).toBe("Red");
    const username = await call(server, "/users/me", { method: "PATCH", token: alice.token, body: { username: "ali\u200Bce" } });
    expect(username.body).toEqual({ message: ["Только латиница, цифры и _"], code: "VALIDATION_ERROR" });
  });

  test("uploaded file names lose direction overrides and invisible characters", async () => {
    const upload = async (name: string) => {
      const form = new FormData();
      form.append("file", new Blob(["x"], { type: "application/octet-stream" }), name);
      const res = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${alice.token}` }, body: form });
      return ((await res.json()) as UploadResult).attachment;
    };
    expect((await upload("invoice\u202Etxt.exe")).fileName).toBe("invoicetxt.exe");
    expect((await upload("\u200B\u2066")).fileName).toBe("file");
    expect((await upload("отчёт\u200B 2024.pdf")).fileName).toBe("отчёт 2024.pdf");
  });
});

describe("malformed bodies", () => {
  test.each([
    ["no boundary", "multipart/form-data", "--x\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhi\r\n--x--\r\n"],
    ["unterminated part", "multipart/form-data; boundary=xyz", "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nhello"],
    ["broken part header", "multipart/form-data; boundary=xyz", "--xyz\r\nContent-Disposition form-data\r\n\r\nhello\r\n--xyz--\r\n"],
  ])("multipart with %s is 400", async (_name, type, body) => {
    const res = await fetch(`${server.base}/files`, { method: "POST", headers: { authorization: `Bearer ${alice.token}`, "content-type": type }, body });
    expect(res.status).toBe(400);
    expect(await res.json()).toMatchObject({ code: expect.stringMatching(/^(BAD_BODY|NO_FILE)$/) });
  });

  test("JSON that is not valid UTF-8 is refused, not stored with replacement characters", async () => {
    const before = (await call(server, "/users/me", { token: alice.token })).body.displayName;
    const bytes = Buffer.concat([Buffer.from('{"displayName":"Bad'), Buffer.from([0xff, 0xfe, 0xc3]), Buffer.from('"}')]);
    const res = await fetch(`${server.base}/users/me`, {
      method: "PATCH",
      headers: { authorization: `Bearer ${alice.token}`, "content-type": "application/json" },
      body: bytes,
    });
    expect(res.status).toBe(400);
    expect(await res.json()).toEqual({ message: "Тело запроса не в кодировке UTF-8", code: "BAD_BODY" });
    expect((await call(server, "/users/me", { token: alice.token })).body.displayName).toBe(before);
  });
});

