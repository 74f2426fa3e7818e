import { expect, test } from "@playwright/test";
import { chatter, coveredItems, groupChat, personAt, postPicture, raiseToast } from "./a11y-helpers";
import { bubbleOf, composerInput, directChat, messageList, openChat, person } from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

// Every popup must be what the pointer hits at each of its items: a popup drawn under a neighbour
// looks open but cannot be used with a mouse.

test("the conversation's popups lie above the list, the header and the composer", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 14);
  const page = anna.page;
  await openChat(page, chat);
  await expect(bubbleOf(page, "Сообщение номер 14")).toBeVisible();

  // The header's menu reaches down over the message list.
  await page.getByRole("button", { name: "Действия с чатом" }).click();
  const headerMenu = page.getByRole("menu");
  await expect(headerMenu.getByRole("menuitem")).toHaveCount(4);
  expect(await coveredItems(headerMenu.getByRole("menuitem"))).toEqual([]);
  // And it works with the mouse: muting from it takes effect.
  await headerMenu.getByRole("menuitem", { name: "Отключить уведомления" }).click();
  await expect(page.locator(".qz-conv__name").getByLabel("уведомления отключены")).toBeVisible();

  // The newest message's menu reaches down over the composer.
  const last = bubbleOf(page, "Сообщение номер 14");
  await last.hover();
  await last.getByRole("button", { name: "Ещё" }).click();
  const messageMenu = page.getByRole("menu");
  expect(await coveredItems(messageMenu.getByRole("menuitem"))).toEqual([]);
  await page.keyboard.press("Escape");
  await expect(messageMenu).toHaveCount(0);

  // The first visible message's reaction picker rises above the message before it.
  const earlier = bubbleOf(page, "Сообщение номер 12");
  await earlier.hover();
  await earlier.getByRole("button", { name: "Реакция", exact: true }).click();
  const reactions = page.getByRole("group", { name: "Выбор реакции" }).getByRole("button");
  expect(await coveredItems(reactions)).toEqual([]);
  await earlier.getByRole("button", { name: "Реакция", exact: true }).click();

  // The chat list's row menu, opened on the open chat's row.
  await page.locator(`[data-chat-id="${chat.id}"]`).click({ button: "right" });
  expect(await coveredItems(page.getByRole("menu").getByRole("menuitem"))).toEqual([]);
  await page.keyboard.press("Escape");
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a wheel over the messages scrolls the list on and on, and once it is still they answer the pointer again", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 40);
  const page = anna.page;
  await openChat(page, chat);
  await expect(bubbleOf(page, "Сообщение номер 40")).toBeVisible();
  const list = messageList(page);
  const top = () => list.evaluate((el) => el.scrollTop);

  // Turn after turn, the later ones land on the list's cover, which takes the pointer while the
  // list scrolls: each turn still moves the list.
  await bubbleOf(page, "Сообщение номер 38").hover();
  const start = await top();
  for (let turn = 1; turn <= 3; turn += 1) await page.mouse.wheel(0, -150);
  await expect.poll(top).toBeLessThanOrEqual(start - 3 * 150 + 1);

  // Still again, the message under the pointer shows its toolbar, and its buttons work.
  const row = bubbleOf(page, "Сообщение номер 30");
  await row.hover();
  await expect(row.locator(".qz-msg__toolbar")).toHaveCSS("visibility", "visible");
  await row.getByRole("button", { name: "Ответить" }).click();
  await expect(page.getByRole("button", { name: "Отменить ответ" })).toBeVisible();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("on a phone, the emoji picker lies above the always-shown message toolbars", async ({ browser, request }) => {
  const anna = await personAt(browser, request, "Анна Смирнова", { width: 390, height: 760 });
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 12);
  await openChat(anna.page, chat);
  await expect(bubbleOf(anna.page, "Сообщение номер 12")).toBeVisible();
  await anna.page.getByRole("button", { name: "Эмодзи" }).click();
  const emoji = anna.page.getByRole("group", { name: "Эмодзи" }).getByRole("button");
  await expect(emoji).toHaveCount(28);
  expect(await coveredItems(emoji)).toEqual([]);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("dialogs cover the whole window wherever they open, toasts stay above them, the viewer above all", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const group = await groupChat(request, anna, "Книжный клуб", [boris]);
  await postPicture(request, anna, group.id, "обложка.png", 320, 200, "Обложка");
  const page = anna.page;
  await openChat(page, group);

  // A dialog opened from inside the information panel is not held inside the panel.
  await page.getByRole("button", { name: "Информация о чате" }).click();
  await page.getByRole("button", { name: "Изменить название и описание" }).click();
  const dialog = page.getByRole("dialog", { name: "Настройки группы" });
  await expect(dialog).toBeVisible();
  const viewport = page.viewportSize()!;
  const backdrop = await page.locator(".qz-modal").boundingBox();
  expect(backdrop).toEqual({ x: 0, y: 0, width: viewport.width, height: viewport.height });
  expect(await coveredItems(dialog.getByRole("textbox"))).toEqual([]);
  expect(await coveredItems(dialog.getByRole("button", { name: "Сохранить" }))).toEqual([]);

  // A toast raised while the dialog is open shows above it.
  await dialog.getByRole("textbox").first().fill("Кн");
  await raiseToast(page, "Проверка слоя");
  const toast = page.getByRole("status").filter({ hasText: "Проверка слоя" });
  expect(await coveredItems(toast)).toEqual([]);
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);

  // The picture viewer lies above the toasts.
  await page.getByRole("button", { name: "Закрыть панель" }).click();
  await page.getByRole("button", { name: /Открыть изображение обложка\.png/ }).click();
  const viewer = page.getByRole("dialog", { name: "обложка.png" });
  await expect(viewer).toBeVisible();
  await raiseToast(page, "Под просмотром");
  const hidden = page.getByRole("status").filter({ hasText: "Под просмотром" });
  await expect(hidden).toBeVisible();
  expect(await coveredItems(hidden)).toHaveLength(1);
  expect(await coveredItems(viewer.getByRole("link", { name: "Скачать" }))).toEqual([]);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("the information panel and its dimming layer cover the header on narrow windows", async ({ browser, request }) => {
  const anna = await personAt(browser, request, "Анна Смирнова", { width: 800, height: 700 });
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 4);
  await openChat(anna.page, chat);
  await anna.page.getByRole("button", { name: "Информация о чате" }).click();
  await expect(anna.page.getByRole("complementary", { name: "Информация" })).toBeVisible();
  // The header's controls at the left are under the dimming layer, not above it.
  expect(await coveredItems(anna.page.getByRole("button", { name: "К списку чатов" }))).toHaveLength(1);
  expect(await coveredItems(composerInput(anna.page))).toHaveLength(1);
  await expect(messageList(anna.page)).toBeVisible();
  await Promise.all([anna.context.close(), boris.context.close()]);
});
