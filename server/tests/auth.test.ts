import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { parseOptions } from "@node-rs/argon2";
import { call, connect, dbQuery, lastMail, registerUser, settle, signInAgain, startServer, type TestServer, type TestUser } from "./helpers.ts";

let server: TestServer;
beforeAll(async () => {
  server = await startServer({ refreshGraceMs: 400 });
});
afterAll(() => server.close());

function cookiesOf(headers: Headers): Record<string, string> {
  const jar: Record<string, string> = {};
  for (const line of headers.getSetCookie()) {
    const [pair] = line.split(";");
    const [name, ...value] = (pair ?? "").split("=");
    if (name) jar[name.trim()] = value.join("=");
  }
  return jar;
}

describe("registration", () => {
  test("a mailed six-digit code confirms the account; wrong codes are refused and the hash is Argon2id", async () => {
    const email = "newcomer@example.test";
    const body = { email: " NewComer@Example.TEST ", username: "NewComer", displayName: " Новичок ", password: "parol12345", platform: "android" };
    expect((await call(server, "/auth/register", { body })).status).toBe(200);
    const code = await lastMail(server, email, "code");
    expect(code).toMatch(/^\d{6}$/);

    const wrong = code === "000000" ? "111111" : "000000";
    const refused = await call(server, "/auth/register/confirm", { body: { email, code: wrong } });
    expect(refused.status).toBe(400);
    expect(refused.body).toEqual({ message: "Неверный код", code: "CODE_INVALID" });

    // A resend replaces the code: the first one no longer works.
    expect((await call(server, "/auth/register/resend", { body: { email } })).status).toBe(200);
    const fresh = await lastMail(server, email, "code");
    if (fresh !== code) expect((await call(server, "/auth/register/confirm", { body: { email, code } })).status).toBe(400);

    const ok = await call(server, "/auth/register/confirm", { body: { email, code: fresh, platform: "android" } });
    expect(ok.status).toBe(201);
    expect(ok.body.user).toMatchObject({ email, username: "newcomer", displayName: "Новичок", theme: "system", readReceipts: true });
    expect(ok.body.refreshToken.length).toBeGreaterThanOrEqual(20);

    const [row] = await dbQuery<{ password_hash: string }>(server.app, "SELECT password_hash FROM users WHERE email = ?", [email]);
    expect(row!.password_hash).not.toContain("parol12345");
    expect(parseOptions(row!.password_hash).algorithm).toBe(2); // Argon2id

    const again = await call(server, "/auth/register", { body });
    expect(again.status).toBe(409);
    expect(again.body.message).toBe("Этот e-mail уже зарегистрирован");
  });

  test("too many wrong codes lock the code until a new one is sent", async () => {
    const email = "guesser@example.test";
    await call(server, "/auth/register", { body: { email, username: "guesser", displayName: "G", password: "parol12345" } });
    const code = await lastMail(server, email, "code");
    const wrong = code === "000000" ? "111111" : "000000";
    for (let i = 0; i < 5; i++) await call(server, "/auth/register/confirm", { body: { email, code: wrong } });
    const locked = await call(server, "/auth/register/confirm", { body: { email, code } });
    expect(locked.status).toBe(429);
  });

  const signIn = (identifier: string, password: string) => call(server, "/auth/login", { body: { identifier, password, platform: "windows" } });

  test("a later sign-up cannot change a pending one's password or username; the same person may repeat theirs", async () => {
    const email = "pending@example.test";
    const first = { email, username: "first_one", displayName: "First", password: "first pass 1", platform: "windows" };
    expect((await call(server, "/auth/register", { body: first })).status).toBe(200);
    const other = await call(server, "/auth/register", { body: { ...first, username: "takeover", password: "other pass 2" } });
    expect(other.status).toBe(409);
    expect(other.body).toEqual({ message: "Регистрация с этим e-mail уже начата: повторите её с тем же паролем или попробуйте через сутки", code: "REGISTRATION_PENDING" });

    // Knowing the pending password proves it is the same person: the form may be sent again, with a new name.
    expect((await call(server, "/auth/register", { body: { ...first, displayName: "First Again" } })).status).toBe(200);
    const code = await lastMail(server, email, "code");
    const done = await call(server, "/auth/register/confirm", { body: { email, code, platform: "windows" } });
    expect(done.status).toBe(201);
    expect(done.body.user).toMatchObject({ username: "first_one", displayName: "First Again" });
    expect((await signIn(email, "other pass 2")).status).toBe(401);
    expect((await signIn("takeover", "other pass 2")).status).toBe(401);
    expect((await signIn(email, "first pass 1")).status).toBe(200);
  });

  test("two sign-ups for one e-mail at the same moment: one is kept whole, the other refused", async () => {
    const email = "race@example.test";
    const form = (n: number) => ({ email, username: `racer_${n}`, displayName: `Racer ${n}`, password: `racer pass ${n}`, platform: "windows" });
    const answers = await Promise.all([1, 2].map((n) => call(server, "/auth/register", { body: form(n) })));
    expect(answers.map((a) => a.status).sort()).toEqual([200, 409]);
    const winner = answers[0]?.status === 200 ? 1 : 2;
    const code = await lastMail(server, email, "code");
    expect((await call(server, "/auth/register/confirm", { body: { email, code } })).body.user.username).toBe(`racer_${winner}`);
    expect((await signIn(email, `racer pass ${winner}`)).status).toBe(200);
    expect((await signIn(email, `racer pass ${3 - winner}`)).status).toBe(401);
  });

  test("a sign-up left unconfirmed for a day no longer holds the e-mail", async () => {
    const email = "abandoned@example.test";
    const form = { email, username: "abandoned", displayName: "A", password: "abandoned 1", platform: "windows" };
    await call(server, "/auth/register", { body: form });
    await dbQuery(server.app, "UPDATE pending_registrations SET created_at = ? WHERE email = ?", [Date.now() - 25 * 3600_000, email]);
    const fresh = await call(server, "/auth/register", { body: { ...form, username: "newcomer_2", password: "new start 2" } });
    expect(fresh.status).toBe(200);
    const code = await lastMail(server, email, "code");
    expect((await call(server, "/auth/register/confirm", { body: { email, code } })).body.user.username).toBe("newcomer_2");
  });
});

describe("sign-in and tokens", () => {
  test("sign-in by e-mail or username; a wrong password gets one neutral message", async () => {
    const user = await registerUser(server);
    for (const identifier of [user.email.toUpperCase(), user.username, `@${user.username}`]) {
      const res = await call(server, "/auth/login", { body: { identifier, password: user.password, platform: "windows" } });
      expect(res.status, identifier).toBe(200);
      expect(res.body.user.id).toBe(user.id);
    }
    const bad = await call(server, "/auth/login", { body: { identifier: user.username, password: "wrong password 1" } });
    const unknown = await call(server, "/auth/login", { body: { identifier: "nobody_here", password: "wrong password 1" } });
    expect(bad.status).toBe(401);
    expect(bad.body).toEqual(unknown.body);
  });

  test("ten failed sign-ins lock that account name for a while; others are unaffected", async () => {
    const target = await registerUser(server);
    const bystander = await registerUser(server);
    for (let i = 0; i < 10; i++) {
      expect((await call(server, "/auth/login", { body: { identifier: target.username, password: `guess number ${i}` } })).status).toBe(401);
    }
    const locked = await call(server, "/auth/login", { body: { identifier: target.username, password: target.password } });
    expect(locked.status).toBe(429);
    expect(locked.body.code).toBe("TOO_MANY_ATTEMPTS");
    expect((await call(server, "/auth/login", { body: { identifier: bystander.username, password: bystander.password } })).status).toBe(200);
  });

  test("refresh rotates the token; a repeat within the grace works, a later reuse ends the session", async () => {
    const user = await registerUser(server);
    const first = await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: user.refreshToken } });
    expect(first.status).toBe(200);
    expect(first.body.refreshToken).not.toBe(user.refreshToken);
    expect((await call(server, "/users/me", { token: first.body.accessToken })).body.id).toBe(user.id);

    // The client lost the answer and repeats the same refresh at once.
    const repeat = await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: user.refreshToken } });
    expect(repeat.status).toBe(200);
    const latest = repeat.body.refreshToken as string;
    // Both successors work: the client may have kept either (two tabs, one cookie).
    const viaFirst = await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: first.body.refreshToken } });
    expect(viaFirst.status).toBe(200);

    await settle(600);
    const reuse = await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: user.refreshToken } });
    expect(reuse.status).toBe(401);
    expect(reuse.body.code).toBe("REFRESH_REUSED");
    // The whole session is gone: the newest refresh token and the access tokens no longer work.
    expect((await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: latest } })).status).toBe(401);
    expect((await call(server, "/users/me", { token: repeat.body.accessToken })).status).toBe(401);
  });

  test("an expired access token is refused and a refresh issues a working one", async () => {
    const short = await startServer({ accessTokenTtlSec: 1 });
    try {
      const user = await registerUser(short);
      expect((await call(short, "/users/me", { token: user.token })).status).toBe(200);
      await settle(1100);
      const expired = await call(short, "/users/me", { token: user.token });
      expect(expired.status).toBe(401);
      expect(expired.body.code).toBe("UNAUTHORIZED");
      const renewed = await call(short, "/auth/refresh", { body: { platform: "windows", refreshToken: user.refreshToken } });
      expect((await call(short, "/users/me", { token: renewed.body.accessToken })).status).toBe(200);
    } finally {
      await short.close();
    }
  });

  test("web: refresh token only in an httpOnly cookie; cookie calls need the CSRF header, bearer calls do not", async () => {
    const user = await registerUser(server);
    const login = await call(server, "/auth/login", { body: { identifier: user.email, password: user.password, platform: "web" } });
    expect(login.status).toBe(200);
    expect(login.body.refreshToken).toBeUndefined();
    const setCookies = login.headers.getSetCookie();
    expect(setCookies.find((c) => c.startsWith("qz_refresh="))).toMatch(/HttpOnly/i);
    expect(setCookies.find((c) => c.startsWith("qz_refresh="))).toMatch(/SameSite=Lax/i);
    expect(setCookies.find((c) => c.startsWith("qz_csrf="))).not.toMatch(/HttpOnly/i);
    const jar = cookiesOf(login.headers);
    const cookie = `qz_refresh=${jar.qz_refresh}; qz_csrf=${jar.qz_csrf}`;

    const noHeader = await call(server, "/auth/refresh", { body: { platform: "web" }, headers: { cookie } });
    expect(noHeader.status).toBe(403);
    expect(noHeader.body.code).toBe("CSRF");
    const wrongHeader = await call(server, "/auth/refresh", { body: { platform: "web" }, headers: { cookie, "x-csrf-token": "forged" } });
    expect(wrongHeader.status).toBe(403);

    const ok = await call(server, "/auth/refresh", { body: { platform: "web" }, headers: { cookie, "x-csrf-token": jar.qz_csrf ?? "" } });
    expect(ok.status).toBe(200);
    expect(ok.body.refreshToken).toBeUndefined();
    const rotated = cookiesOf(ok.headers);
    expect(rotated.qz_refresh).toBeTruthy();
    expect(rotated.qz_refresh).not.toBe(jar.qz_refresh);

    // Bearer calls never need the CSRF header.
    expect((await call(server, "/users/me", { token: ok.body.accessToken })).status).toBe(200);

    const cookie2 = `qz_refresh=${rotated.qz_refresh}; qz_csrf=${rotated.qz_csrf}`;
    const out = await call(server, "/auth/logout", { body: { platform: "web" }, headers: { cookie: cookie2, "x-csrf-token": rotated.qz_csrf ?? "" } });
    expect(out.status).toBe(200);
    expect(out.headers.getSetCookie().some((c) => c.startsWith("qz_refresh=;"))).toBe(true);
    expect((await call(server, "/users/me", { token: ok.body.accessToken })).status).toBe(401);
  });

  test.each([
    { trustProxy: false, secure: false },
    { trustProxy: true, secure: true },
  ])("behind a TLS proxy (trusted: $trustProxy) the web cookies are Secure: $secure", async ({ trustProxy, secure }) => {
    const proxied = await startServer({ trustProxy });
    try {
      const user = await registerUser(proxied);
      const login = await call(proxied, "/auth/login", {
        body: { identifier: user.email, password: user.password, platform: "web" },
        headers: { "x-forwarded-proto": "https" },
      });
      expect(login.status).toBe(200);
      const cookies = login.headers.getSetCookie().filter((c) => /^qz_(refresh|csrf)=/.test(c));
      expect(cookies).toHaveLength(2);
      for (const c of cookies) expect(/;\s*Secure/i.test(c)).toBe(secure);
    } finally {
      await proxied.close();
    }
  });
});

describe("sessions", () => {
  test("list with current, revoke one, revoke all others, and password change ends the others", async () => {
    const phone = await registerUser(server, undefined, "android");
    const desktop = await signInAgain(server, phone, "windows");
    const browser = await signInAgain(server, phone, "web");

    const list = await call(server, "/auth/sessions", { token: desktop.token });
    expect(list.body).toHaveLength(3);
    expect(list.body.filter((s: { current: boolean }) => s.current)).toHaveLength(1);
    const me = list.body.find((s: { current: boolean }) => s.current);
    expect(me.platform).toBe("windows");
    expect(me.deviceName).toBe("Node.js");

    const browserSession = list.body.find((s: { platform: string }) => s.platform === "web");
    const watcher = await connect(server, browser.token);
    expect((await call(server, `/auth/sessions/${browserSession.id}`, { method: "DELETE", token: desktop.token })).status).toBe(200);
    expect(await watcher.next("session:revoked")).toEqual({ sessionId: "all" });
    await new Promise<void>((resolve) => (watcher.socket.connected ? watcher.socket.once("disconnect", () => resolve()) : resolve()));
    expect((await call(server, "/users/me", { token: browser.token })).status).toBe(401);

    expect((await call(server, `/auth/sessions/${me.id}`, { method: "DELETE", token: desktop.token })).status).toBe(400);

    const revoked = await call(server, "/auth/sessions/revoke-all", { method: "POST", token: desktop.token });
    expect(revoked.body).toEqual({ count: 1 });
    expect((await call(server, "/users/me", { token: phone.token })).status).toBe(401);

    const tablet = await signInAgain(server, phone, "android");
    const wrong = await call(server, "/auth/password", { method: "PATCH", token: desktop.token, body: { currentPassword: "nope", newPassword: "new password 9" } });
    expect(wrong.status).toBe(400);
    const changed = await call(server, "/auth/password", { method: "PATCH", token: desktop.token, body: { currentPassword: phone.password, newPassword: "new password 9" } });
    expect(changed.status).toBe(200);
    expect((await call(server, "/users/me", { token: tablet.token })).status).toBe(401);
    expect((await call(server, "/users/me", { token: desktop.token })).status).toBe(200);
    watcher.close();
  });

  // Verified tokens are remembered between requests: every way a session ends must still stop its token
  // at the very next request, though the token was accepted just before.
  test.each([
    ["sign-out", async (ended: TestUser) => call(server, "/auth/logout", { body: { platform: "windows", refreshToken: ended.refreshToken } })],
    ["revoking that session from another device", async (ended: TestUser, other: TestUser) => {
      const list = await call(server, "/auth/sessions", { token: other.token });
      const target = list.body.find((s: { current: boolean }) => !s.current);
      return call(server, `/auth/sessions/${target.id}`, { method: "DELETE", token: other.token });
    }],
    ["revoking all other sessions", async (_ended: TestUser, other: TestUser) => call(server, "/auth/sessions/revoke-all", { method: "POST", token: other.token })],
    ["a password change on another device", async (ended: TestUser, other: TestUser) =>
      call(server, "/auth/password", { method: "PATCH", token: other.token, body: { currentPassword: ended.password, newPassword: "changed password 5" } })],
    ["a password reset", async (ended: TestUser) => {
      await call(server, "/auth/password/forgot", { body: { email: ended.email } });
      return call(server, "/auth/password/reset", { body: { token: await lastMail(server, ended.email, "token"), password: "reset password 6" } });
    }],
    ["a reused refresh token", async (ended: TestUser) => {
      await call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: ended.refreshToken } });
      await settle(500); // past the grace for repeats
      return call(server, "/auth/refresh", { body: { platform: "windows", refreshToken: ended.refreshToken } });
    }],
    ["account deletion", async (ended: TestUser) => call(server, "/auth/account", { method: "DELETE", token: ended.token, body: { password: ended.password } })],
  ] as const)("a token accepted a moment ago stops working at once after %s", async (_how, end) => {
    const user = await registerUser(server);
    const other = await signInAgain(server, user, "android");
    const ended = await signInAgain(server, user, "windows");
    expect((await call(server, "/users/me", { token: ended.token })).status).toBe(200);
    const done = await end(ended, other);
    expect([200, 401]).toContain(done.status);
    expect((await call(server, "/users/me", { token: ended.token })).status).toBe(401);
  });

  test("the Linux desktop host signs in like the Windows one and its session is listed as linux", async () => {
    const user = await registerUser(server, undefined, "linux");
    const desktop = await signInAgain(server, user, "linux");
    expect(desktop.refreshToken.length).toBeGreaterThanOrEqual(20);
    const renewed = await call(server, "/auth/refresh", { body: { platform: "linux", refreshToken: desktop.refreshToken } });
    expect(renewed.status).toBe(200);
    expect(renewed.body.refreshToken).not.toBe(desktop.refreshToken);
    expect(renewed.headers.get("set-cookie")).toBeNull();
    const list = await call(server, "/auth/sessions", { token: renewed.body.accessToken });
    expect(list.body.map((s: { platform: string }) => s.platform)).toEqual(["linux", "linux"]);
  });

  test("forgotten password: neutral answer, one-hour link token, reset ends every session", async () => {
    const user = await registerUser(server);
    expect((await call(server, "/auth/password/forgot", { body: { email: "ghost@example.test" } })).body).toEqual({ ok: true });
    expect((await call(server, "/auth/password/forgot", { body: { email: user.email } })).body).toEqual({ ok: true });
    const token = await lastMail(server, user.email, "token");
    expect(token.length).toBeGreaterThanOrEqual(20);
    const outbox = await call(server, `/dev/outbox?to=${user.email}`);
    expect(outbox.body.mails.at(-1).text).toContain(`/?token=${token}`);

    const bad = await call(server, "/auth/password/reset", { body: { token: "x".repeat(40), password: "brand new 77" } });
    expect(bad.status).toBe(400);
    expect((await call(server, "/auth/password/reset", { body: { token, password: "brand new 77" } })).status).toBe(200);
    expect((await call(server, "/auth/password/reset", { body: { token, password: "brand new 78" } })).status).toBe(400);
    expect((await call(server, "/users/me", { token: user.token })).status).toBe(401);
    const login = await call(server, "/auth/login", { body: { identifier: user.username, password: "brand new 77" } });
    expect(login.status).toBe(200);
  });

  test("account deletion needs the password and removes the account, its sessions and its messages", async () => {
    const leaving = await registerUser(server);
    const friend = await registerUser(server);
    const chat = await call(server, "/chats/direct", { token: friend.token, body: { userId: leaving.id } });
    await call(server, `/chats/${chat.body.id}/messages`, { token: leaving.token, body: { clientId: "bye-0001", text: "bye" } });

    expect((await call(server, "/auth/account", { method: "DELETE", token: leaving.token, body: { password: "wrong" } })).status).toBe(400);
    expect((await call(server, "/auth/account", { method: "DELETE", token: leaving.token, body: { password: leaving.password } })).status).toBe(200);
    expect((await call(server, "/users/me", { token: leaving.token })).status).toBe(401);
    expect((await call(server, "/auth/login", { body: { identifier: leaving.username, password: leaving.password } })).status).toBe(401);
    const [count] = await dbQuery<{ n: number }>(server.app, "SELECT COUNT(*) AS n FROM messages WHERE sender_id = ?", [leaving.id]);
    expect(count!.n).toBe(0);
    expect((await call(server, `/users/${leaving.id}`, { token: friend.token })).status).toBe(404);
  });
});

test("the development outbox exists only in development mode", async () => {
  const production = await startServer({ development: false });
  try {
    expect((await call(production, "/dev/outbox")).status).toBe(404);
  } finally {
    await production.close();
  }
});
