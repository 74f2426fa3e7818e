import { expect, type APIRequestContext, type Browser, type BrowserContext, type Locator, type Page } from "@playwright/test";
import { PASSWORD, latestMail, mainLayout, signIn, uniqueName } from "./helpers";

/** A confirmed account with its id and an access token for setting things up through the server. */
export interface Person {
  id: string;
  username: string;
  displayName: string;
  token: string;
}

/** Registers and confirms an account with its own display name (chat titles and rows show it). */
export async function createPerson(request: APIRequestContext, displayName: string): Promise<Person> {
  const username = uniqueName("info");
  const email = `${username}@example.com`;
  const registered = await request.post("/api/auth/register", {
    data: { email, username, displayName, password: PASSWORD, platform: "web" },
  });
  expect(registered.ok()).toBe(true);
  const { code } = await latestMail(request, email, "code");
  const confirmed = await request.post("/api/auth/register/confirm", { data: { email, code, platform: "web" } });
  expect(confirmed.ok()).toBe(true);
  const auth = (await confirmed.json()) as { accessToken: string; user: { id: string } };
  return { id: auth.user.id, username, displayName, token: auth.accessToken };
}

/** One server call as `person`; fails the test on an error answer. */
export async function asPerson<T>(request: APIRequestContext, person: Person, method: "GET" | "POST" | "PUT" | "PATCH" | "DELETE", path: string, data?: unknown): Promise<T> {
  const response = await request.fetch(`/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${person.token}` },
    data,
  });
  expect(response.ok(), `${method} ${path}: ${response.status()} ${await response.text()}`).toBe(true);
  return (await response.json()) as T;
}

const contexts: BrowserContext[] = [];

/** A browser of its own for `person`, signed in and showing the main layout; see `closePeople`. */
export async function personPage(browser: Browser, person: Person): Promise<Page> {
  const context = await browser.newContext();
  contexts.push(context);
  const page = await context.newPage();
  await signIn(page, person.username, PASSWORD);
  await expect(mainLayout(page)).toBeVisible();
  return page;
}

/** Closes the browsers `personPage` opened. */
export async function closePeople(): Promise<void> {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
}

export const infoPanel = (page: Page): Locator => page.getByRole("complementary", { name: "Информация" });

interface AutomationHandle {
  store: { getState(): { openChat(id: string): void; setInfoOpen(open: boolean): void } };
  chats(): Promise<Array<{ id: string; title: string }>>;
  cachedChats(): Array<{ id: string; title: string }>;
}



/**
 * Opens the chat titled `chatTitle` and its information panel. Until the chat list and the
 * conversation header are in this branch, it drives the store through the automation handle the
 * shell offers to automated browsers. `panel` finds the panel when the page speaks another language.
 */
export async function openInfo(page: Page, chatTitle: string, panel = infoPanel(page)): Promise<void> {
  await page.waitForFunction(() => "__ombrixAutomation" in window);
  await page.evaluate(async (title) => {
    const handle = (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation;
    const chat = (await handle.chats()).find((c) => c.title === title);
    if (!chat) throw new Error(`no chat titled ${title}`);
    handle.store.getState().openChat(chat.id);
    handle.store.getState().setInfoOpen(true);
  }, chatTitle);
  await expect(panel).toBeVisible();
}

/** Titles in the chat list as the page's cache holds it now. */
export async function cachedChatTitles(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation.cachedChats().map((c) => c.title));
}

/** Loads the chat list into the page's cache, so realtime events have a list to write into. */
export async function loadChatList(page: Page): Promise<void> {
  await page.waitForFunction(() => "__ombrixAutomation" in window);
  await page.evaluate(() => (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation.chats());
}
