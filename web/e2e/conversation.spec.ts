import { expect, test } from "@playwright/test";
import {
  bubble, composerInput, conversationTitle, directChat, messageList, openChat, person, send,
} from "./conversation-helpers";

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
  await send(anna.page, "Привет, Борис!");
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
