import { expect, test, type Page } from "@playwright/test";
import { composerInput, conversationTitle, directChat, person, postMessage, type Person } from "./conversation-helpers";
import { OwnServer, ownPort } from "./ownServer";

// What a person meets when the server goes away and comes back: the server here is this file's own,
// really stopped and started again on the same address and data.
const server = new OwnServer(ownPort(7));

test.describe.configure({ mode: "serial" });
test.use({ baseURL: server.origin });
test.beforeAll(async () => server.start());
test.beforeEach(async () => server.start());
test.afterAll(async () => server.stop());

const toasts = (page: Page) => page.locator(".qz-toast");
const toast = (page: Page, title: string) => toasts(page).filter({ hasText: title });
const chatRow = (page: Page, title: string) => page.locator(".qz-chat-row", { hasText: title });

/** Waits until the offline shell controls the page and has stored the build. */
async function offlineShellReady(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true }));
    }
  });
}

/**
 * Runs an action on a page without toasts and expects its failure told in Russian with the given
 * title; the browser's English never passes through.
 */
async function expectFailureToast(page: Page, action: () => Promise<void>, title: string): Promise<void> {
  for (const close of await page.getByRole("button", { name: "Скрыть" }).all()) await close.click();
  await expect(toasts(page)).toHaveCount(0);
  await action();
  await expect(toast(page, title)).toBeVisible();
  for (const text of await toasts(page).allInnerTexts()) {
    expect(text).not.toMatch(/fetch|network|failed|error/i);
    expect(text).toMatch(/[А-Яа-яЁё]/);
  }
}

test("with the server stopped every action tells its failure in Russian, and equal failures count up above the field", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Сетева");
  const boris = await person(browser, request, "Борис Сетев");
  const chat = await directChat(request, anna, boris);
  await postMessage(request, boris, chat.id, "привет из сети");
  await anna.page.reload();
  await offlineShellReady(anna.page);
  await chatRow(anna.page, chat.title).click();
  await expect(conversationTitle(anna.page, chat.title)).toBeVisible();
  await server.stop();

  // The same send failing three times: one toast with its count, clear of the message field.
  await composerInput(anna.page).fill("не дойдёт");
  for (let i = 0; i < 3; i += 1) {
    await composerInput(anna.page).press("Enter");
    await expect(toast(anna.page, "Не удалось отправить сообщение")).toHaveCount(1);
    await expect(toast(anna.page, "Не удалось отправить сообщение")).toContainText(i === 0 ? "Не удалось отправить сообщение" : `×${i + 1}`);
  }
  const toastBox = (await toast(anna.page, "Не удалось отправить сообщение").boundingBox())!;
  const fieldBox = (await anna.page.locator(".qz-composer").boundingBox())!;
  expect(toastBox.y + toastBox.height).toBeLessThanOrEqual(fieldBox.y);

  const failed = "Не удалось выполнить действие";
  // The chat list's row menu.
  await expectFailureToast(anna.page, async () => {
    await chatRow(anna.page, chat.title).click({ button: "right" });
    await anna.page.getByRole("menuitem", { name: "Закрепить чат" }).click();
  }, failed);
  // The information panel.
  await anna.page.locator(".qz-conv__name-text", { hasText: chat.title }).click();
  await expectFailureToast(anna.page, () =>
    anna.page.getByRole("complementary", { name: "Информация" }).getByRole("button", { name: "Заблокировать пользователя" }).click(), failed);
  // Settings: profile and devices.
  await anna.page.keyboard.press("Control+Comma");
  await expectFailureToast(anna.page, () => anna.page.getByRole("button", { name: "Сохранить профиль" }).click(), failed);
  await anna.page.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: "Безопасность" }).click();
  await expectFailureToast(anna.page, () => anna.page.getByRole("button", { name: "Завершить все другие сессии" }).click(), failed);

  await server.start();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a chat opened while the server is down waits with a retry and opens by itself once the server is back", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Ждущая");
  const boris = await person(browser, request, "Борис Ждущий");
  const chat = await directChat(request, anna, boris);
  await postMessage(request, boris, chat.id, "ты тут?");
  await anna.page.reload();
  await offlineShellReady(anna.page);
  await expect(chatRow(anna.page, chat.title)).toBeVisible();
  await server.stop();

  await chatRow(anna.page, chat.title).click();
  // Exact: the chat list may meanwhile have failed its own refetch and say "Не удалось загрузить чаты".
  const failed = anna.page.getByText("Не удалось загрузить чат", { exact: true });
  await expect(failed).toBeVisible();
  await expect(anna.page.getByText("Чат недоступен")).toHaveCount(0);
  // Asking again while the server is still away keeps the retry state. By the chat's own button:
  // the list may meanwhile have failed its refetch and show its error in place of the rows.
  const asked: string[] = [];
  anna.page.on("request", (r) => {
    if (r.url().includes(`/api/chats/${chat.id}`)) asked.push(r.url());
  });
  await anna.page.getByRole("alert").filter({ has: failed }).getByRole("button", { name: "Повторить" }).click();
  await expect.poll(() => asked.length).toBeGreaterThan(0);
  await expect(failed).toBeVisible();

  await server.start();
  await expect(conversationTitle(anna.page, chat.title)).toBeVisible({ timeout: 20_000 });
  await expect(anna.page.locator(".qz-msg", { hasText: "ты тут?" })).toBeVisible();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a setting changed while the server is down is undone with an error, and stays as the server holds it", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Настройщица");
  await offlineShellReady(anna.page);
  const isDark = () => anna.page.evaluate(() => document.documentElement.classList.contains("dark"));
  await anna.page.keyboard.press("Control+Comma");
  await anna.page.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: "Вид" }).click();
  await anna.page.getByRole("button", { name: "Тёмная" }).click();
  await expect.poll(isDark).toBe(true);
  await expect(anna.page.getByRole("button", { name: "Тёмная" })).toHaveAttribute("aria-pressed", "true");
  await anna.page.waitForTimeout(500);
  await server.stop();

  await anna.page.getByRole("button", { name: "Светлая" }).click();
  await expect(toast(anna.page, "Не удалось сохранить настройку")).toBeVisible();
  await expect(anna.page.getByRole("button", { name: "Тёмная" })).toHaveAttribute("aria-pressed", "true");
  expect(await isDark()).toBe(true);

  await server.start();
  await anna.page.reload();
  await expect(anna.page.getByText("Выберите чат")).toBeVisible();
  expect(await isDark()).toBe(true);
  await anna.context.close();
});

test("screens never opened before open from the offline shell while the server is down", async ({ browser, request }) => {
  const anna: Person = await person(browser, request, "Анна Офлайн");
  await offlineShellReady(anna.page);
  await server.stop();
  await anna.page.keyboard.press("Control+Comma");
  await expect(anna.page.getByRole("dialog", { name: "Настройки" })).toBeVisible();
  await anna.page.keyboard.press("Escape");
  await anna.page.keyboard.press("Control+KeyK");
  await expect(anna.page.getByRole("dialog", { name: "Поиск сообщений" })).toBeVisible();
  await server.start();
  await anna.context.close();
});

test("without the offline shell a screen that cannot load offers a retry instead of a blank page", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Без Кэша");
  await anna.context.close();
  const context = await browser.newContext({ serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto("/");
  await page.getByLabel("E-mail или username").fill(anna.username);
  await page.getByLabel("Пароль", { exact: true }).fill("secret12345");
  await page.getByRole("button", { name: "Войти" }).click();
  await expect(page.getByText("Выберите чат")).toBeVisible();
  await server.stop();

  await page.keyboard.press("Control+Comma");
  const notice = page.getByRole("alert").filter({ hasText: "Не удалось загрузить раздел" });
  await expect(notice).toBeVisible();
  // The rest of the interface is still there.
  await expect(page.getByText("Выберите чат")).toBeVisible();

  await server.start();
  // The notice's button retries at once; the notice also retries by itself when the realtime connection
  // returns, which may take it away under the click, so the click is repeated until the screen is there.
  await expect(async () => {
    if (await notice.isVisible()) await notice.getByRole("button", { name: "Повторить" }).click({ timeout: 1000 });
    await expect(page.getByRole("dialog", { name: "Настройки" })).toBeVisible({ timeout: 1000 });
  }).toPass({ timeout: 20_000 });
  await context.close();
});
