import { expect, test, type Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createAccount, latestMail, PASSWORD, signIn, uniqueName } from "./helpers";

// The interface for a person whose browser speaks English.
test.describe("on an English device", () => {
  test.use({ locale: "en-US" });

  test("signs up in English, and the account keeps English where the device last spoke Russian", async ({ page, request }) => {
    const username = uniqueName("eng");
    const email = `${username}@example.com`;
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "Sign in to Ombrix" })).toBeVisible();
    await expect(page.locator("html")).toHaveAttribute("lang", "en");
    await page.getByRole("button", { name: "Create account" }).click();
    await page.getByLabel("E-mail").fill(email);
    await page.getByLabel("Username").fill(username);
    await page.getByLabel("Your name").fill("Ann Smith");
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByLabel("Repeat password").fill(PASSWORD);
    await page.getByRole("button", { name: "Sign up" }).click();
    await expect(page.getByRole("heading", { name: "Confirm your e-mail" })).toBeVisible();
    const { code } = await latestMail(request, email, "code");
    await page.getByLabel("Code from the e-mail").fill(code!);
    await page.getByRole("button", { name: "Confirm" }).click();
    await expect(page.getByText("Select a chat")).toBeVisible();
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

async function openAppearance(page: Page) {
  await page.keyboard.press("Control+Comma");
  const settings = page.getByRole("dialog", { name: "Настройки" });
  await settings.getByRole("button", { name: "Вид" }).click();
  return settings;
}

test("switching the language in settings changes the interface at once and is kept", async ({ page, request }) => {
  const account = await createAccount(request, "switch");
  await signIn(page, account.username, account.password);
  await expect(page.getByText("Выберите чат")).toBeVisible();
  const settings = await openAppearance(page);
  await settings.getByRole("button", { name: "English" }).click();
  await expect(settings.getByText("Language", { exact: true })).toBeVisible();
  await expect(page.getByText("Select a chat")).toBeVisible();
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  // Saved to the account: a fresh start in this Russian browser, which last spoke Russian, comes back in English.
  await page.evaluate(() => localStorage.setItem("taluse.language", "ru"));
  await page.reload();
  await expect(page.getByText("Select a chat")).toBeVisible();
});
