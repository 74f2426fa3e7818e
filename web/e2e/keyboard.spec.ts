import { expect, test, type Page } from "@playwright/test";
import { chatter, hasFocus, personAt, postPicture, tabUntil } from "./a11y-helpers";
import { bubbleOf, composerInput, directChat, messageList, person, postMessage } from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

const rows = (page: Page) => page.locator(".qz-sidebar__content .qz-chat-row");
const articles = (page: Page) => messageList(page).getByRole("article");

const isArticle = (page: Page) => () => page.evaluate(() => document.activeElement?.getAttribute("role") === "article");

test("the chat list is one Tab stop with arrow keys; opening a chat puts the focus in the composer", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const others = [await person(browser, request, "Борис Орлов"), await person(browser, request, "Вера Павлова"), await person(browser, request, "Глеб Ершов")];
  for (const other of others) await postMessage(request, other, (await directChat(request, other, anna)).id, `Привет от ${other.displayName}`);
  const page = anna.page;
  await page.reload();
  await expect(rows(page)).toHaveCount(3);
  const titles = await rows(page).locator(".qz-chat-row__title").allTextContents();

  // Only one row is in the Tab order.
  expect(await rows(page).evaluateAll((els) => els.map((el) => (el as HTMLElement).tabIndex))).toEqual([0, -1, -1]);
  await page.getByLabel("Поиск", { exact: true }).focus();
  await tabUntil(page, hasFocus(rows(page).first()));
  const focusedTitle = () =>
    page.evaluate(() => document.activeElement?.closest(".qz-chat-row")?.querySelector(".qz-chat-row__title")?.textContent ?? null);
  for (const [key, index] of [["ArrowDown", 1], ["ArrowDown", 2], ["ArrowDown", 2], ["Home", 0], ["ArrowUp", 0], ["End", 2], ["ArrowUp", 1]] as const) {
    await page.keyboard.press(key);
    expect(await focusedTitle(), `${key}`).toBe(titles[index]);
  }
  // Tab leaves the list at once; Shift+Tab comes back to the row last used.
  await page.keyboard.press("Tab");
  expect(await focusedTitle()).toBeNull();
  await page.keyboard.press("Shift+Tab");
  expect(await focusedTitle()).toBe(titles[1]);

  await page.keyboard.press("Enter");
  await expect(composerInput(page)).toBeFocused();
  await expect(page.locator(".qz-conv__name-text")).toHaveText(titles[1]!);
  await Promise.all([anna.context, ...others.map((o) => o.context)].map((c) => c.close()));
});

test("the message list is one Tab stop: arrows between messages, actions from the focused one", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 12);
  const page = anna.page;
  await page.locator(`[data-chat-id="${chat.id}"]`).focus();
  await page.keyboard.press("Enter");
  await expect(composerInput(page)).toBeFocused();
  await expect(articles(page)).toHaveCount(12);

  // From the composer back to the list takes a few presses, not one per control of every message.
  const back = await tabUntil(page, isArticle(page), true);
  expect(back).toBeLessThanOrEqual(6);
  await expect(articles(page).last()).toBeFocused();
  expect(await articles(page).evaluateAll((els) => els.filter((el) => (el as HTMLElement).tabIndex === 0).length)).toBe(1);

  await page.keyboard.press("ArrowUp");
  await expect(articles(page).nth(10)).toBeFocused();
  await page.keyboard.press("Home");
  await expect(articles(page).first()).toBeFocused();
  await page.keyboard.press("End");
  await expect(articles(page).last()).toBeFocused();
  await page.keyboard.press("ArrowUp");

  // Enter opens the focused message's actions; Escape gives the focus back to the message.
  await page.keyboard.press("Enter");
  const menu = page.getByRole("menu");
  await expect(menu.getByRole("menuitem").first()).toBeFocused();
  await expect(menu.getByRole("menuitem").first()).toHaveText("Ответить");
  await page.keyboard.press("Escape");
  await expect(menu).toHaveCount(0);
  await expect(articles(page).nth(10)).toBeFocused();

  // Tab from the message reaches its own toolbar, which shows; the reply it sets goes to the composer.
  const reply = articles(page).nth(10).getByRole("button", { name: "Ответить" });
  await tabUntil(page, hasFocus(reply), false, 6);
  await expect(reply).toBeVisible();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("button", { name: "Отменить ответ" })).toBeVisible();
  await expect(composerInput(page)).toBeFocused();

  // The whole way from the chat's row to the composer stays short in a 12-message chat.
  await page.locator(`[data-chat-id="${chat.id}"]`).focus();
  expect(await tabUntil(page, hasFocus(composerInput(page)))).toBeLessThanOrEqual(12);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("at 800 px opening a chat and going back to the list keep the focus where the user is", async ({ browser, request }) => {
  const anna = await personAt(browser, request, "Анна Смирнова", { width: 800, height: 700 });
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, boris, anna);
  await postMessage(request, boris, chat.id, "Привет");
  const page = anna.page;
  await page.reload();
  const row = page.locator(`[data-chat-id="${chat.id}"]`);
  await row.focus();
  await page.keyboard.press("Enter");
  await expect(composerInput(page)).toBeFocused();
  await expect(row).toBeHidden();

  await page.getByRole("button", { name: "К списку чатов" }).focus();
  await page.keyboard.press("Enter");
  await expect(row).toBeVisible();
  await expect(row).toBeFocused();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("the picture viewer closes from its button; Escape closes the emoji picker and cancels a reply or an edit, one at a time", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await postPicture(request, boris, chat.id, "вид.png", 200, 120);
  await postMessage(request, anna, chat.id, "Моё сообщение");
  const page = anna.page;
  await page.locator(`[data-chat-id="${chat.id}"]`).click();
  await expect(composerInput(page)).toBeFocused();

  // The viewer: no key closes it, its own button does, from the keyboard too.
  const tile = page.getByRole("button", { name: /Открыть изображение вид\.png/ });
  await tile.click();
  const viewer = page.getByRole("dialog", { name: "вид.png" });
  await expect(viewer).toBeVisible();
  await page.keyboard.press("Tab");
  await expect(viewer.getByRole("button", { name: "Закрыть" })).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(viewer).toHaveCount(0);
  await expect(tile).toBeFocused();

  // The emoji picker, with the information panel open beside: only the picker closes.
  await page.getByRole("button", { name: "Информация о чате" }).click();
  const panel = page.getByRole("complementary", { name: "Информация" });
  await expect(panel).toBeVisible();
  const emoji = page.getByRole("button", { name: "Эмодзи" });
  await emoji.click();
  const picker = page.getByRole("group", { name: "Эмодзи" });
  await picker.getByRole("button").first().focus();
  await page.keyboard.press("Escape");
  await expect(picker).toHaveCount(0);
  await expect(emoji).toBeFocused();
  await expect(panel).toBeVisible();

  // A reply, then an edit: each Escape in the composer undoes one.
  const mine = bubbleOf(page, "Моё сообщение");
  await mine.hover();
  await mine.getByRole("button", { name: "Ответить" }).click();
  await expect(page.getByRole("button", { name: "Отменить ответ" })).toBeVisible();
  await composerInput(page).press("Escape");
  await expect(page.getByRole("button", { name: "Отменить ответ" })).toHaveCount(0);
  await expect(panel).toBeVisible();

  await mine.hover();
  await mine.getByRole("button", { name: "Ещё" }).click();
  await page.getByRole("menuitem", { name: "Изменить" }).click();
  await expect(composerInput(page)).toHaveValue("Моё сообщение");
  await composerInput(page).press("Escape");
  await expect(page.getByRole("button", { name: "Отменить редактирование" })).toHaveCount(0);
  await expect(composerInput(page)).toHaveValue("");

  // With nothing left to undo, Escape closes the panel as before.
  await composerInput(page).press("Escape");
  await expect(panel).toHaveCount(0);
  await Promise.all([anna.context.close(), boris.context.close()]);
});
