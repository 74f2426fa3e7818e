import { expect, type APIRequestContext, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { deflateSync } from "node:zlib";
import { PASSWORD, latestMail, mainLayout, signIn, uniqueName } from "./helpers";
import type { AutomationHandle } from "../ui/shell/automation";

export interface Person {
  id: string;
  username: string;
  displayName: string;
  token: string;
  context: BrowserContext;
  page: Page;
}

export interface ChatRef {
  id: string;
  title: string;
}

/** A confirmed account with its own display name, and a bearer token for setting things up by API. */
export async function register(request: APIRequestContext, displayName: string) {
  const username = uniqueName("conv");
  const email = `${username.toLowerCase()}@example.com`;
  const registered = await request.post("/api/auth/register", {
    data: { email, username, displayName, password: PASSWORD, platform: "web" },
  });
  expect(registered.ok()).toBe(true);
  const { code } = await latestMail(request, email, "code");
  const confirmed = await request.post("/api/auth/register/confirm", { data: { email, code, platform: "web" } });
  expect(confirmed.ok()).toBe(true);
  const { accessToken, user } = (await confirmed.json()) as { accessToken: string; user: { id: string } };
  return { id: user.id, username, displayName, token: accessToken };
}

/** A person signed in in a browser context of their own. */
export async function person(
  browser: Browser,
  request: APIRequestContext,
  displayName: string,
  viewport = { width: 1280, height: 800 },
): Promise<Person> {
  const account = await register(request, displayName);
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await signIn(page, account.username, PASSWORD);
  await expect(mainLayout(page)).toBeVisible();
  return { ...account, context, page };
}

export const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });

/** The direct chat of two people, as `from` sees it (titled with the other one's name). */
export async function directChat(request: APIRequestContext, from: Pick<Person, "token">, to: Pick<Person, "id">): Promise<ChatRef> {
  const res = await request.post("/api/chats/direct", { headers: bearer(from.token), data: { userId: to.id } });
  expect(res.ok()).toBe(true);
  const chat = (await res.json()) as { id: string; title: string };
  return { id: chat.id, title: chat.title };
}

/** Sends a message through the API (for history that the test does not type). */
export async function postMessage(request: APIRequestContext, from: Pick<Person, "token">, chatId: string, text: string) {
  const res = await request.post(`/api/chats/${chatId}/messages`, {
    headers: bearer(from.token),
    data: { clientId: `api-${Date.now()}-${Math.random().toString(36).slice(2)}`, text },
  });
  expect(res.ok()).toBe(true);
  return ((await res.json()) as { message: { id: string; seq: number } }).message;
}

/** Opens a chat in the page by id, through the store the shell offers under automation. */
export async function openChat(page: Page, chat: ChatRef): Promise<void> {
  await page.waitForFunction(() => "__ombrixAutomation" in window);
  await page.evaluate(
    (id) => (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation.store.getState().openChat(id),
    chat.id,
  );
  await expect(conversationTitle(page, chat.title)).toBeVisible();
}

export const conversationTitle = (page: Page, title: string) =>
  page.locator(".qz-conv__name-text", { hasText: title });
export const composerInput = (page: Page) => page.getByLabel("Текст сообщения");
export const messageList = (page: Page) => page.getByRole("log", { name: "Сообщения" });
/** The bubble row holding a text. */
export const bubble = (page: Page, text: string | RegExp) => page.locator(".qz-msg", { hasText: text });
/** The bubble row whose own text is exactly this (quotes of it elsewhere do not count). */
export const bubbleOf = (page: Page, text: string) =>
  page.locator(".qz-msg", { has: page.locator(".qz-msg__text").getByText(text, { exact: true }) });

/** Types and sends a message, waiting until the server has taken it (the field empties then). */
export async function send(page: Page, text: string): Promise<void> {
  await composerInput(page).fill(text);
  await composerInput(page).press("Enter");
  await expect(composerInput(page)).toHaveValue("");
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A real PNG picture: a diagonal colour gradient, `width` × `height`. */
export function pngPicture(width: number, height: number): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      rows.set([(x * 255) / width, (y * 255) / height, 180], row + 1 + x * 3);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Bytes that do not compress, so a transfer of them takes as long as their size says. */
export function noise(size: number): Buffer {
  const bytes = Buffer.alloc(size);
  let x = 2463534242;
  for (let i = 0; i < size; i += 1) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

/** Slows this page's uploads to `bytesPerSecond` through the browser's own network emulation. */
export async function throttleUploads(page: Page, bytesPerSecond: number): Promise<() => Promise<void>> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  await cdp.send("Network.emulateNetworkConditions", {
    offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: bytesPerSecond,
  });
  return async () => {
    await cdp.send("Network.emulateNetworkConditions", { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await cdp.detach();
  };
}

export const fileChooser = (page: Page) => page.locator('.qz-composer input[type="file"]');
