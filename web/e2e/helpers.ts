import { expect, type APIRequestContext, type Browser, type BrowserContext, type Page } from "@playwright/test";

export const PASSWORD = "secret12345";

let counter = 0;
/** A fresh account name per call: usernames allow Latin letters, digits and "_". */
export function uniqueName(prefix: string): string {
  counter += 1;
  return `${prefix}_${Date.now().toString(36)}${counter}`;
}

export interface Account {
  email: string;
  username: string;
  password: string;
}

interface OutboxMail {
  to: string;
  subject: string;
  text: string;
  code: string | null;
  token: string | null;
}

/** The newest development mail to an address that carries the wanted field. */
export async function latestMail(request: APIRequestContext, to: string, field: "code" | "token"): Promise<OutboxMail> {
  let found: OutboxMail | undefined;
  await expect
    .poll(async () => {
      const res = await request.get(`/api/dev/outbox?to=${encodeURIComponent(to)}`);
      const { mails } = (await res.json()) as { mails: OutboxMail[] };
      found = mails.filter((m) => m[field]).at(-1);
      return found !== undefined;
    })
    .toBe(true);
  return found!;
}

/** Creates a confirmed account through the server's own calls (no browser involved). */
export async function createAccount(request: APIRequestContext, prefix = "user"): Promise<Account> {
  const username = uniqueName(prefix);
  const email = `${username}@example.com`;
  const account = { email, username, password: PASSWORD };
  const registered = await request.post("/api/auth/register", {
    data: { email, username, displayName: "Тест Тестов", password: PASSWORD, platform: "web" },
  });
  expect(registered.ok()).toBe(true);
  const { code } = await latestMail(request, email, "code");
  const confirmed = await request.post("/api/auth/register/confirm", { data: { email, code, platform: "web" } });
  expect(confirmed.ok()).toBe(true);
  return account;
}

export const mainLayout = (page: Page) => page.getByText("Выберите чат");
export const signInHeading = (page: Page) => page.getByRole("heading", { name: "Вход в Ombrix" });

export async function signIn(page: Page, identifier: string, password: string, remember = true): Promise<void> {
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  await page.getByLabel("E-mail или username").fill(identifier);
  await page.getByLabel("Пароль", { exact: true }).fill(password);
  if (!remember) await page.getByLabel("Не выходить из системы").uncheck();
  await page.getByRole("button", { name: "Войти" }).click();
}

/** A browser started anew: only the cookies that outlive the browser session come along. */
export async function restartedContext(browser: Browser, previous: BrowserContext): Promise<BrowserContext> {
  const persistent = (await previous.cookies()).filter((c) => c.expires !== -1);
  const next = await browser.newContext();
  await next.addCookies(persistent);
  return next;
}
