import { expect, test } from "@playwright/test";
import {
  bubble, bubbleOf, composerInput, conversationTitle, directChat, messageList, openChat, person, send,
} from "./conversation-helpers";

test.describe.configure({ timeout: 60_000 });

test("text both ways in real time: pending then settled, typing line, read ticks", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await expect(anna.page.getByText("Начните диалог")).toBeVisible();

  // Hold the server's answer: the message shows at once as pending, then takes its stored id.
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await anna.page.route("**/api/chats/*/messages", async (route) => {
    if (route.request().method() === "POST") await held;
    await route.continue();
  });
  await composerInput(anna.page).fill("Привет, Борис!");
  await composerInput(anna.page).press("Enter");
  const sent = bubble(anna.page, "Привет, Борис!");
  await expect(sent).toHaveAttribute("data-message-id", /^pending-/);
  await expect(composerInput(anna.page)).toHaveValue("Привет, Борис!");
  release();
  await expect(sent).not.toHaveAttribute("data-message-id", /^pending-/);
  await expect(composerInput(anna.page)).toHaveValue("");
  await expect(sent.getByLabel("отправлено")).toBeVisible();
  await anna.page.unroute("**/api/chats/*/messages");

  // Boris opens the chat: he sees the message and Anna's tick turns to read.
  await openChat(boris.page, { id: chat.id, title: "Анна Смирнова" });
  await expect(bubble(boris.page, "Привет, Борис!")).toBeVisible();
  await expect(sent.getByLabel("прочитано")).toBeVisible();

  // Boris types: Anna's header shows it in place of the status, and it clears once he stops.
  await composerInput(boris.page).pressSequentially("Сейчас", { delay: 50 });
  const status = anna.page.locator(".qz-conv__status");
  await expect(status).toHaveText("Борис Орлов печатает…");
  await expect(status).not.toContainText("печатает", { timeout: 9000 });

  await composerInput(boris.page).press("Shift+Enter");
  await composerInput(boris.page).pressSequentially("отвечу");
  await expect(composerInput(boris.page)).toHaveValue("Сейчас\nотвечу");
  await composerInput(boris.page).press("Enter");
  await expect(bubble(anna.page, "Сейчас\nотвечу")).toBeVisible();
  await expect(bubble(anna.page, "Сейчас\nотвечу").locator(".qz-msg__text")).toHaveText("Сейчас\nотвечу");
  await expect(messageList(anna.page).locator(".qz-day")).toHaveText(["Сегодня"]);
  await expect(conversationTitle(anna.page, "Борис Орлов")).toBeVisible();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("reply, edit, reactions, pin and delete reach the other side live", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await openChat(boris.page, { id: chat.id, title: "Анна Смирнова" });
  await send(anna.page, "Первое");
  await send(anna.page, "Второе");
  await expect(bubble(boris.page, "Второе")).toBeVisible();

  // Reply from the hover toolbar: the banner names the author; the sent message quotes the target.
  await bubble(boris.page, "Первое").hover();
  await bubble(boris.page, "Первое").getByRole("button", { name: "Ответить" }).click();
  await expect(boris.page.locator(".qz-composer__banner-name")).toHaveText("Анна Смирнова");
  await expect(composerInput(boris.page)).toBeFocused();
  await send(boris.page, "Ответ на первое");
  await expect(boris.page.locator(".qz-composer__banner")).toHaveCount(0);
  const answer = bubble(anna.page, "Ответ на первое");
  await expect(answer.locator(".qz-msg__quote")).toHaveText("Анна СмирноваПервое");

  // Edit from the menu, moving with the keyboard: the composer takes the text, the peer sees the change.
  await bubble(anna.page, "Второе").hover();
  await bubble(anna.page, "Второе").getByRole("button", { name: "Ещё" }).click();
  await expect(anna.page.getByRole("menuitem", { name: "Ответить" })).toBeFocused();
  await expect(anna.page.getByRole("menu").getByRole("menuitem")).toHaveText([
    "Ответить", "Копировать текст", "Переслать", "Закрепить", "Изменить", "Удалить",
  ]);
  await anna.page.keyboard.press("ArrowUp");
  await anna.page.keyboard.press("ArrowUp");
  await expect(anna.page.getByRole("menuitem", { name: "Изменить" })).toBeFocused();
  await anna.page.keyboard.press("Enter");
  await expect(composerInput(anna.page)).toHaveValue("Второе");
  await expect(anna.page.getByText("Редактирование сообщения")).toBeVisible();
  await composerInput(anna.page).fill("Второе, исправленное");
  await composerInput(anna.page).press("Enter");
  const edited = bubble(boris.page, "Второе, исправленное");
  await expect(edited).toContainText("изменено");
  await expect(composerInput(anna.page)).toHaveValue("");

  // Reactions: from the picker on one side, by double click on the other; both see both.
  await bubbleOf(boris.page, "Первое").hover();
  await bubbleOf(boris.page, "Первое").getByRole("button", { name: "Реакция" }).click();
  await boris.page.getByRole("button", { name: "Реакция 🔥" }).click();
  await expect(bubbleOf(anna.page, "Первое").getByRole("button", { name: "🔥 1" })).toHaveAttribute("aria-pressed", "false");
  await bubbleOf(anna.page, "Первое").locator(".qz-msg__bubble").dblclick();
  await expect(bubbleOf(boris.page, "Первое").getByRole("button", { name: "❤️ 1" })).toBeVisible();
  await expect(bubbleOf(anna.page, "Первое").getByRole("button", { name: "❤️ 1" })).toHaveAttribute("aria-pressed", "true");

  // Pin: a confirmation toast for Anna, the pinned strip for Boris.
  await bubbleOf(anna.page, "Первое").hover();
  await bubbleOf(anna.page, "Первое").getByRole("button", { name: "Ещё" }).click();
  await anna.page.getByRole("menuitem", { name: "Закрепить" }).click();
  await expect(anna.page.getByText("Сообщение закреплено")).toBeVisible();
  const strip = boris.page.getByLabel("Закреплённые сообщения");
  await expect(strip).toContainText("Первое");
  await expect(strip).toContainText("1 закрепл.");
  await expect(bubbleOf(boris.page, "Первое").getByLabel("закреплено")).toBeVisible();

  // Delete for everyone after the confirmation; declining first sends nothing.
  const deleteSecond = async (accept: boolean) => {
    await bubble(anna.page, "Второе, исправленное").hover();
    await bubble(anna.page, "Второе, исправленное").getByRole("button", { name: "Ещё" }).click();
    anna.page.once("dialog", (dialog) => {
      expect(dialog.message()).toBe("Удалить сообщение для всех?");
      void (accept ? dialog.accept() : dialog.dismiss());
    });
    await anna.page.getByRole("menuitem", { name: "Удалить" }).click();
  };
  await deleteSecond(false);
  await expect(bubble(anna.page, "Второе, исправленное")).toBeVisible();
  await deleteSecond(true);
  const tombstone = boris.page.locator(".qz-msg__bubble--deleted");
  await expect(tombstone).toContainText("Сообщение удалено");
  await expect(tombstone).toContainText("изменено");
  await expect(bubble(boris.page, "Второе, исправленное")).toHaveCount(0);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a send that cannot reach the server drops its pending message and keeps the text", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await send(anna.page, "Дошло");
  await expect(bubble(anna.page, "Дошло").getByLabel("отправлено")).toBeVisible();

  // The server is gone for this page: connections to it are refused.
  await anna.page.route("**/api/**", (route) => route.abort("connectionrefused"));
  await composerInput(anna.page).fill("Не дойдёт");
  await composerInput(anna.page).press("Enter");
  await expect(anna.page.getByRole("status").filter({ hasText: "Не удалось отправить сообщение" })).toBeVisible();
  await expect(bubble(anna.page, "Не дойдёт")).toHaveCount(0);
  await expect(composerInput(anna.page)).toHaveValue("Не дойдёт");

  await anna.page.unroute("**/api/**");
  await composerInput(anna.page).press("Enter");
  await expect(bubble(anna.page, "Не дойдёт").getByLabel("отправлено")).toBeVisible();
  await expect(composerInput(anna.page)).toHaveValue("");
  await Promise.all([anna.context.close(), boris.context.close()]);
});
