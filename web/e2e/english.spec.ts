import { expect, test, type APIRequestContext, type Browser, type Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createAccount, latestMail, PASSWORD, signIn, uniqueName } from "./helpers";
import { bearer, bubbleOf, register } from "./conversation-helpers";
import { hasFocus, tabUntil } from "./a11y-helpers";

/** Signs up through the English form; the account is confirmed and signed in when this returns. */
async function signUpInEnglish(page: Page, request: APIRequestContext, displayName: string): Promise<string> {
  const username = uniqueName("eng");
  const email = `${username}@example.com`;
  await page.goto("/");
  await expect(page.getByRole("heading", { name: "Sign in to Ombrix" })).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  await page.getByRole("button", { name: "Create account" }).click();
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Your name").fill(displayName);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Repeat password").fill(PASSWORD);
  await page.getByRole("button", { name: "Sign up" }).click();
  await expect(page.getByRole("heading", { name: "Confirm your e-mail" })).toBeVisible();
  const { code } = await latestMail(request, email, "code");
  await page.getByLabel("Code from the e-mail").fill(code!);
  await page.getByRole("button", { name: "Confirm" }).click();
  await expect(page.getByText("Select a chat")).toBeVisible();
  return username;
}

const englishDevice = (browser: Browser) => browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 800 } });

// The interface for a person whose browser speaks English.
test.describe("on an English device", () => {
  test.use({ locale: "en-US" });

  test("signs up in English, and the account keeps English where the device last spoke Russian", async ({ page, request }) => {
    await signUpInEnglish(page, request, "Ann Smith");
    await expect(page.getByText("connected")).toBeVisible();

    // The language now comes from the account, even where the device last spoke Russian.
    await page.evaluate(() => localStorage.setItem("taluse.language", "ru"));
    await page.reload();
    await expect(page.getByText("Select a chat")).toBeVisible();
    await expect(page.getByText("Выберите чат")).toHaveCount(0);
  });

  test("an account set to Russian turns the interface Russian at sign-in", async ({ page, request }) => {
    const account = await createAccount(request, "ruacc");
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "Sign in to Ombrix" })).toBeVisible();
    await page.getByLabel("E-mail or username").fill(account.username);
    await page.getByLabel("Password", { exact: true }).fill(account.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await expect(page.getByText("Выберите чат")).toBeVisible();
  });

  test("two people find each other, write both ways and open settings, all in English", async ({ browser, request }) => {
    const annaContext = await englishDevice(browser);
    const anna = await annaContext.newPage();
    await signUpInEnglish(anna, request, "Anna Smith");

    // The second person is made by API with English as the account's language, then signs in on the English form.
    const account = await register(request, "Boris Orlov");
    const set = await request.patch("/api/users/me/settings", { headers: bearer(account.token), data: { language: "en" } });
    expect(set.ok()).toBe(true);
    const borisContext = await englishDevice(browser);
    const boris = await borisContext.newPage();
    await boris.goto("/");
    await boris.getByLabel("E-mail or username").fill(account.username);
    await boris.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await boris.getByRole("button", { name: "Sign in" }).click();
    await expect(boris.getByText("Select a chat")).toBeVisible();

    const sections = (page: Page) => page.getByRole("navigation", { name: "Sections", exact: true });
    await sections(anna).getByRole("button", { name: "Contacts" }).click();
    await anna.getByLabel("Search people").fill(account.username);
    await anna.getByRole("button", { name: "Message Boris Orlov" }).click();
    await expect(sections(anna).getByRole("button", { name: "Chats" })).toHaveAttribute("aria-pressed", "true");
    await expect(anna.locator(".qz-chat-row--open .qz-chat-row__title")).toHaveText("Boris Orlov");

    const write = async (page: Page, text: string) => {
      await page.getByLabel("Message text").fill(text);
      await page.getByLabel("Message text").press("Enter");
      await expect(page.getByLabel("Message text")).toHaveValue("");
    };
    await write(anna, "Hi Boris!");
    await boris.locator(".qz-chat-row", { hasText: "Anna Smith" }).click();
    await expect(bubbleOf(boris, "Hi Boris!")).toBeVisible();
    await write(boris, "Hello, Anna");
    await expect(bubbleOf(anna, "Hello, Anna")).toBeVisible();
    await expect(bubbleOf(anna, "Hi Boris!").getByLabel("read", { exact: true })).toBeVisible();

    await anna.keyboard.press("Control+Comma");
    const settings = anna.getByRole("dialog", { name: "Settings" });
    await expect(settings.getByRole("navigation", { name: "Settings sections" }).getByRole("button")).toHaveText([
      "Profile", "Appearance", "Notifications", "Privacy", "Security", "About",
    ]);
    await Promise.all([annaContext.close(), borisContext.close()]);
  });

  test("the desktop page shows its built-in sign-in form in English before the scripts run", async ({ page }) => {
    const dist = fileURLToPath(new URL("../dist-native", import.meta.url));
    const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
    await page.route("http://desktop.test/**", (route) => {
      const path = new URL(route.request().url()).pathname;
      // The module scripts never arrive: what shows is the page and its first script alone.
      if (path.startsWith("/assets/") && path.endsWith(".js")) return route.abort();
      let body: Buffer;
      try {
        body = readFileSync(join(dist, path === "/" ? "index.html" : path));
      } catch {
        return route.fulfill({ status: 404 });
      }
      if (path === "/") body = Buffer.from(body.toString().replace("<html", '<html data-stored-session="no"'));
      return route.fulfill({ body, contentType: types[extname(path === "/" ? "index.html" : path)] ?? "application/octet-stream" });
    });
    await page.goto("http://desktop.test/");
    await expect(page.getByRole("heading", { name: "Sign in to Ombrix" })).toBeVisible();
    await expect(page.getByRole("heading", { name: "Вход в Ombrix" })).toBeHidden();
  });
});

const settingsDialog = (page: Page) => page.getByRole("dialog", { name: /^(Настройки|Settings)$/ });

async function openSection(page: Page, name: string) {
  if (!(await settingsDialog(page).isVisible())) await page.keyboard.press("Control+Comma");
  const settings = settingsDialog(page);
  await settings.getByRole("button", { name }).click();
  return settings;
}

/** Picks a language and waits until the account holds it: the server answers in the account's language. */
async function chooseLanguage(page: Page, settings: ReturnType<typeof settingsDialog>, name: "English" | "Русский") {
  const saved = page.waitForResponse((r) => r.url().endsWith("/api/users/me/settings") && r.request().method() === "PATCH");
  await settings.getByRole("button", { name }).click();
  expect((await saved).ok()).toBe(true);
}

/** Saves the profile with a username someone else holds: the server refuses it in the asked language. */
async function saveTakenUsername(page: Page, section: string, save: string, username: string) {
  const settings = await openSection(page, section);
  await settings.getByLabel("Username", { exact: true }).fill(username);
  await settings.getByRole("button", { name: save }).click();
}

test("switching the language in settings changes the interface and the server's errors at once, and is kept", async ({ page, request }) => {
  const account = await createAccount(request, "switch");
  const other = await createAccount(request, "holder");
  await signIn(page, account.username, account.password);
  await expect(page.getByText("Выберите чат")).toBeVisible();
  let settings = await openSection(page, "Вид");
  await chooseLanguage(page, settings, "English");
  await expect(settings.getByText("Language", { exact: true })).toBeVisible();
  await expect(page.getByText("Select a chat")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  await saveTakenUsername(page, "Profile", "Save profile", other.username);
  await expect(page.getByText("This username is already taken")).toBeVisible();

  // Saved to the account: a fresh start in this Russian browser, which last spoke Russian, comes back in English.
  await page.evaluate(() => localStorage.setItem("taluse.language", "ru"));
  await page.reload();
  await expect(page.getByText("Select a chat")).toBeVisible();

  settings = await openSection(page, "Appearance");
  await chooseLanguage(page, settings, "Русский");
  await expect(page.getByText("Выберите чат")).toBeVisible();
  await saveTakenUsername(page, "Профиль", "Сохранить профиль", other.username);
  await expect(page.getByText("Это имя пользователя уже занято")).toBeVisible();
});

test("the language is switched from the keyboard alone, and the focus stays on the control", async ({ page, request }) => {
  const account = await createAccount(request, "keys");
  await signIn(page, account.username, account.password);
  await expect(page.getByText("Выберите чат")).toBeVisible();
  await page.keyboard.press("Control+Comma");
  const settings = settingsDialog(page);
  const looks = settings.getByRole("button", { name: "Вид" });
  await tabUntil(page, hasFocus(looks));
  await page.keyboard.press("Enter");

  const english = settings.getByRole("button", { name: "English" });
  await tabUntil(page, hasFocus(english));
  const saved = page.waitForResponse((r) => r.url().endsWith("/api/users/me/settings") && r.request().method() === "PATCH");
  await page.keyboard.press("Space");
  expect((await saved).ok()).toBe(true);
  await expect(settings.getByText("Language", { exact: true })).toBeVisible();
  await expect(english).toHaveAttribute("aria-pressed", "true");
  // The texts changed under the focus: it is still on the control, so the next key goes on from there.
  await expect(english).toBeFocused();

  await page.keyboard.press("Shift+Tab");
  const russian = settings.getByRole("button", { name: "Русский" });
  await expect(russian).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(settings.getByText("Язык", { exact: true })).toBeVisible();
  await expect(russian).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(settings).toBeHidden();
  await expect(page.getByText("Выберите чат")).toBeVisible();
});
