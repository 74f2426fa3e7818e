import { expect, test, type Page, type WebSocket } from "@playwright/test";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { call, deploy } from "./client";
import { MailServer } from "./mailbox";
import { registerAccount, type Account } from "./accounts";
import { bubbleOf, fileChooser, noise, openChat, pngPicture, send } from "../../../web/e2e/conversation-helpers";
import { PASSWORD, mainLayout, signIn, uniqueName } from "../../../web/e2e/helpers";

const mail = new MailServer();
test.beforeAll(() => mail.start());
test.afterAll(() => mail.stop());

/** Realtime connections a page opens, to see which scheme and address they use. */
function watchSockets(page: Page): WebSocket[] {
  const sockets: WebSocket[] = [];
  page.on("websocket", (ws) => sockets.push(ws));
  return sockets;
}

test("two people sign in over HTTPS, talk over wss:// and pass a file larger than nginx's default body limit", async ({ browser }) => {
  const people: (Account & { page: Page; sockets: WebSocket[] })[] = [];
  for (const name of ["Анна Смирнова", "Борис Орлов"]) {
    const account = await registerAccount(name);
    const context = await browser.newContext();
    const page = await context.newPage();
    const sockets = watchSockets(page);
    await signIn(page, account.username, PASSWORD);
    await expect(mainLayout(page)).toBeVisible();
    people.push({ ...account, page, sockets });
  }
  const [anna, boris] = people as [(typeof people)[0], (typeof people)[0]];

  // The page came over HTTP/2 with the HSTS header, and the sign-in cookies are for HTTPS only.
  const cdp = await anna.page.context().newCDPSession(anna.page);
  await cdp.send("Network.enable");
  const protocols: string[] = [];
  cdp.on("Network.responseReceived", (event) => protocols.push(`${event.response.url} ${event.response.protocol}`));
  const reload = await anna.page.reload();
  expect(reload?.headers()["strict-transport-security"]).toBe("max-age=31536000");
  await expect.poll(() => protocols.find((p) => p.startsWith(`${deploy.publicUrl}/ `))).toBe(`${deploy.publicUrl}/ h2`);
  await cdp.detach();
  await expect(mainLayout(anna.page)).toBeVisible();
  const cookies = Object.fromEntries((await anna.page.context().cookies()).map((c) => [c.name, c]));
  expect(cookies.qz_refresh).toMatchObject({ secure: true, httpOnly: true, sameSite: "Lax" });
  expect(cookies.qz_csrf).toMatchObject({ secure: true, httpOnly: false });

  const started = await call("POST", `${deploy.publicUrl}/api/chats/direct`, { token: anna.token, body: { userId: boris.id } });
  expect(started.status, started.body.toString()).toBeLessThan(300);
  const chat = started.json<{ id: string; title: string }>();
  await openChat(anna.page, chat);
  await openChat(boris.page, { id: chat.id, title: anna.displayName });
  await send(anna.page, "Привет через прокси");
  await expect(bubbleOf(boris.page, "Привет через прокси")).toBeVisible();
  await send(boris.page, "И тебе привет");
  await expect(bubbleOf(anna.page, "И тебе привет")).toBeVisible();
  // The realtime connection went through nginx as a WebSocket on the public address.
  for (const person of [anna, boris]) {
    const realtime = person.sockets.filter((ws) => ws.url().startsWith(`wss://${deploy.name}:`) && ws.url().includes("/socket.io/"));
    expect(realtime.length, person.sockets.map((ws) => ws.url()).join(", ")).toBeGreaterThan(0);
    expect(realtime.some((ws) => !ws.isClosed())).toBe(true);
  }

  // 3 MB: nginx's own default (1 MB) would refuse it, the sample's limit lets it through.
  const report = noise(3 * 1024 * 1024);
  await fileChooser(anna.page).setInputFiles({ name: "отчёт.bin", mimeType: "application/octet-stream", buffer: report });
  await anna.page.getByRole("button", { name: "Отправить" }).click();
  const link = boris.page.getByRole("link", { name: /отчёт\.bin/ });
  await expect(link).toBeVisible();
  expect(await link.evaluate((a) => (a as HTMLAnchorElement).href)).toMatch(new RegExp(`^${deploy.publicUrl}/(api/)?files/`));
  const saving = boris.page.waitForEvent("download");
  await link.click();
  const download = await saving;
  expect(readFileSync((await download.path())!).equals(report)).toBe(true);
  await Promise.all([anna.page.context().close(), boris.page.context().close()]);
});

test("an avatar's address is the public one and loads through the proxy", async () => {
  const anna = await registerAccount("Анна Смирнова");
  const picture = pngPicture(64, 64);
  const uploaded = await upload(anna.token, { name: "me.png", type: "image/png", bytes: picture });
  expect(uploaded.status, uploaded.body.toString()).toBe(201);
  const attachmentId = uploaded.json<{ attachment: { id: string } }>().attachment.id;
  const set = await call("PUT", `${deploy.publicUrl}/api/users/me/avatar`, { token: anna.token, body: { attachmentId } });
  expect(set.status, set.body.toString()).toBe(200);
  const { avatarUrl } = set.json<{ avatarUrl: string }>();
  expect(avatarUrl).toMatch(new RegExp(`^${deploy.publicUrl}/api/files/`));
  const fetched = await call("GET", avatarUrl);
  expect(fetched.status).toBe(200);
  expect(fetched.body.equals(picture)).toBe(true);
});

test("plain HTTP is sent to HTTPS but for certificate challenges, and a file above the upload limit gets the server's own answer", async () => {
  const plain = await call("GET", `${deploy.httpUrl}/some/page?x=1`);
  expect(plain.status).toBe(301);
  expect(plain.headers.location).toBe(`https://${deploy.name}/some/page?x=1`);
  const challenges = join(deploy.work, "www", ".well-known", "acme-challenge");
  mkdirSync(challenges, { recursive: true });
  writeFileSync(join(challenges, "probe-token"), "probe-token.key");
  const challenge = await call("GET", `${deploy.httpUrl}/.well-known/acme-challenge/probe-token`);
  expect([challenge.status, challenge.body.toString()]).toEqual([200, "probe-token.key"]);

  // Within nginx's body limit but above the server's (50 MiB): the server's JSON answer comes back.
  const anna = await registerAccount("Анна Смирнова");
  const bytes = noise(50 * 1024 * 1024 + 64 * 1024);
  const tooLarge = await upload(anna.token, { name: "big.bin", type: "application/octet-stream", bytes });
  expect(tooLarge.status).toBe(413);
  expect(tooLarge.json<{ code: string }>().code).toBe("FILE_TOO_LARGE");
});

/** Uploads a file through the proxy as the web client does (multipart, field "file"). */
function upload(token: string, file: { name: string; type: string; bytes: Buffer }) {
  const boundary = `ombrix${Date.now()}`;
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${file.name}"\r\nContent-Type: ${file.type}\r\n\r\n`),
    file.bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  return call("POST", `${deploy.publicUrl}/api/files`, {
    token, raw: body, headers: { "content-type": `multipart/form-data; boundary=${boundary}` },
  });
}

// Failed sign-ins are limited per client address (100 in 15 minutes). The limit falls on the address
// that made the attempts and on no other, and a made-up X-Forwarded-For header does not move it.
const setups = [
  { name: "behind nginx, which alone is trusted", url: () => deploy.publicUrl, noisy: "127.0.0.3", quiet: "127.0.0.4" },
  { name: "reached directly, with no proxy trusted", url: () => deploy.directUrl, noisy: "127.0.0.5", quiet: "127.0.0.6" },
  { name: "reached past nginx, whose address is trusted", url: () => deploy.proxiedDirectUrl, noisy: "127.0.0.7", quiet: "127.0.0.8" },
];
for (const setup of setups) {
  test(`the sign-in limit counts the real client address ${setup.name}`, async () => {
    const attempt = (from: string, n: number) =>
      call("POST", `${setup.url()}/api/auth/login`, {
        from,
        headers: { "x-forwarded-for": `10.9.${n % 250}.${n % 7}` },
        body: { identifier: uniqueName("nobody"), password: "wrong-pass1", platform: "web" },
      });
    for (let n = 0; n < 100; n += 1) expect((await attempt(setup.noisy, n)).status).toBe(401);
    expect((await attempt(setup.noisy, 100)).status).toBe(429);
    expect((await attempt(setup.quiet, 101)).status).toBe(401);
  });
}
