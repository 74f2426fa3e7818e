import { expect, type APIRequestContext, type Browser, type BrowserContext, type Page } from "@playwright/test";
import { PASSWORD, latestMail, signIn, uniqueName } from "./helpers";

export interface Person {
  username: string;
  email: string;
  password: string;
  displayName: string;
}

/** A confirmed account with a display name of its own, made through the server's calls. */
export async function createPerson(request: APIRequestContext, displayName: string): Promise<Person> {
  const username = uniqueName("sb");
  const email = `${username}@example.com`;
  const registered = await request.post("/api/auth/register", {
    data: { email, username, displayName, password: PASSWORD, platform: "web" },
  });
  expect(registered.ok()).toBe(true);
  const { code } = await latestMail(request, email, "code");
  const confirmed = await request.post("/api/auth/register/confirm", { data: { email, code, platform: "windows" } });
  expect(confirmed.ok()).toBe(true);
  // The confirmation signs in; end that session so the devices list holds only what a test opens.
  const { refreshToken } = (await confirmed.json()) as { refreshToken: string };
  const out = await request.post("/api/auth/logout", { data: { refreshToken, platform: "windows" } });
  expect(out.ok()).toBe(true);
  return { username, email, password: PASSWORD, displayName };
}

export interface Device {
  context: BrowserContext;
  page: Page;
}

/** A browser context of its own, signed in and showing the main layout with a live connection. */
export async function openDevice(
  browser: Browser,
  person: Person,
  viewport = { width: 1280, height: 800 },
): Promise<Device> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  await signIn(page, person.username, person.password);
  await expect(page.getByRole("status").filter({ hasText: "онлайн" })).toBeVisible();
  return { context, page };
}

/** API access as a person, for arranging what a test does not look at. */
export async function apiAs(request: APIRequestContext, person: Person): Promise<(path: string, method?: string, data?: unknown) => Promise<unknown>> {
  const login = await request.post("/api/auth/login", {
    data: { identifier: person.username, password: person.password, platform: "windows", deviceName: "arrange" },
  });
  expect(login.ok()).toBe(true);
  const { accessToken } = (await login.json()) as { accessToken: string };
  return async (path, method = "GET", data) => {
    const res = await request.fetch(`/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${accessToken}` },
      ...(data === undefined ? {} : { data }),
    });
    expect(res.ok(), `${method} ${path}: ${res.status()}`).toBe(true);
    return res.status() === 204 ? null : res.json();
  };
}

export const chatRows = (page: Page) => page.locator(".qz-sidebar__content .qz-chat-row");
export const rowTitles = (page: Page) => chatRows(page).locator(".qz-chat-row__title");
export const section = (page: Page, name: "Чаты" | "Контакты" | "Группы") =>
  page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name });
