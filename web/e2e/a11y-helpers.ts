import { expect, type APIRequestContext, type Locator, type Page } from "@playwright/test";
import type { AutomationHandle } from "../ui/shell/automation";
import type { Browser } from "@playwright/test";
import { bearer, person, pngPicture, postMessage, type Person } from "./conversation-helpers";

type Theme = "light" | "dark";

// Signed in and booted: the boot puts the account's own look in place, which would undo a change made before it.
const handle = (page: Page) =>
  page
    .waitForFunction(() => {
      const automation = (window as unknown as { __ombrixAutomation?: AutomationHandle }).__ombrixAutomation;
      return automation?.store.getState().status === "authed";
    })
    .then(() => undefined);

/** Switches the look through the store, as the settings do. */
export async function setLook(page: Page, look: { theme?: Theme; textScale?: number }): Promise<void> {
  await handle(page);
  await page.evaluate(({ theme, textScale }) => {
    const store = (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation.store.getState();
    if (theme) store.setTheme(theme);
    if (textScale !== undefined) store.setTextScale(textScale);
  }, look);
  if (look.theme === "dark") await expect(page.locator("html")).toHaveClass(/dark/);
  if (look.theme === "light") await expect(page.locator("html")).not.toHaveClass(/dark/);
}

/**
 * The elements of `items` that are not what the pointer would hit at their centre, described by
 * their text: empty when every one of them lies on top of everything else there.
 */
export async function coveredItems(items: Locator): Promise<string[]> {
  await expect(items.first()).toBeVisible();
  return items.evaluateAll((elements) =>
    elements
      .filter((el) => {
        const box = el.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return !hit || !(hit === el || el.contains(hit));
      })
      .map((el) => {
        const box = el.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return `${el.textContent || el.getAttribute("aria-label")} (under ${hit?.className || hit?.tagName})`;
      }),
  );
}

/** A picture uploaded into a chat and sent as a message of its own, with an optional text. */
export async function postPicture(
  request: APIRequestContext, from: Person, chatId: string, name: string, width: number, height: number, text?: string,
): Promise<void> {
  const upload = await request.post(`/api/files?chatId=${chatId}`, {
    headers: bearer(from.token),
    multipart: { file: { name, mimeType: "image/png", buffer: pngPicture(width, height) } },
  });
  expect(upload.ok(), await upload.text()).toBe(true);
  const { attachment } = (await upload.json()) as { attachment: { id: string } };
  const sent = await request.post(`/api/chats/${chatId}/messages`, {
    headers: bearer(from.token),
    data: { clientId: `pic-${Date.now()}-${Math.random().toString(36).slice(2)}`, attachmentIds: [attachment.id], ...(text ? { text } : {}) },
  });
  expect(sent.ok(), await sent.text()).toBe(true);
}

/** `count` short messages, taking turns between two people. */
export async function chatter(request: APIRequestContext, a: Person, b: Person, chatId: string, count: number): Promise<void> {
  for (let i = 1; i <= count; i += 1) await postMessage(request, i % 2 ? a : b, chatId, `Сообщение номер ${i}`);
}

/** A group chat made by `owner` with the others as members. */
export async function groupChat(request: APIRequestContext, owner: Person, title: string, members: Person[]): Promise<{ id: string; title: string }> {
  const res = await request.post("/api/chats/group", {
    headers: bearer(owner.token),
    data: { title, memberIds: members.map((m) => m.id) },
  });
  expect(res.ok(), await res.text()).toBe(true);
  const chat = (await res.json()) as { id: string; title: string };
  return { id: chat.id, title: chat.title };
}

/** What has the keyboard focus now, as a short description for assertions. */
export const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    return el.getAttribute("aria-label") ?? el.getAttribute("data-chat-id") ?? el.tagName.toLowerCase();
  });

/** A signed-in person whose window is then narrowed (signing in waits for the wide layout's empty state). */
export async function personAt(browser: Browser, request: APIRequestContext, name: string, viewport: { width: number; height: number }): Promise<Person> {
  const someone = await person(browser, request, name);
  await someone.page.setViewportSize(viewport);
  return someone;
}

/** Raises a toast through the store, as any failed or confirmed action does. */
export async function raiseToast(page: Page, title: string, tone: "success" | "error" | "info" = "info"): Promise<void> {
  await page.evaluate(
    ({ title, tone }) => {
      const { store } = (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation;
      store.getState().toast(title, undefined, tone);
    },
    { title, tone },
  );
}

/** Whether `target` holds the focus, as a check for `tabUntil`. */
export const hasFocus = (target: Locator) => () => target.evaluate((element) => element === document.activeElement);

/** Presses Tab (or Shift+Tab) until `done` holds; the number of presses it took. */
export async function tabUntil(page: Page, done: () => Promise<boolean>, back = false, limit = 40): Promise<number> {
  for (let presses = 1; presses <= limit; presses += 1) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    if (await done()) return presses;
  }
  throw new Error(`not reached in ${limit} presses; focus on ${await focused(page)}`);
}
