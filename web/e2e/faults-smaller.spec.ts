import { expect, test, type Page } from "@playwright/test";
import { bearer, composerInput, conversationTitle, directChat, person, postMessage } from "./conversation-helpers";
import { signInHeading } from "./helpers";

const chatRow = (page: Page, title: string) => page.locator(".qz-sidebar__content .qz-chat-row", { hasText: title });
const openSettings = async (page: Page, section: string) => {
  await page.keyboard.press("Control+Comma");
  await page.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: section }).click();
};

/** Whether the whole of a message's bubble is inside the visible part of the list. */
async function inView(page: Page, text: string): Promise<boolean> {
  return page.evaluate((wanted) => {
    const list = document.querySelector(".qz-conv__list")!.getBoundingClientRect();
    const row = [...document.querySelectorAll<HTMLElement>(".qz-msg")].find((el) => el.querySelector(".qz-msg__text")?.textContent === wanted);
    if (!row) return false;
    const box = row.getBoundingClientRect();
    return box.top >= list.top - 1 && box.bottom <= list.bottom + 1;
  }, text);
}

test("while the browser reports no network the connection badge stays 'нет сети', and goes online when it returns", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Без Сети");
  const badge = anna.page.locator(".qz-conn");
  await expect(badge).toHaveText("онлайн");
  await anna.context.setOffline(true);
  await expect(badge).toHaveText("нет сети");
  // Reconnection attempts run meanwhile (700 ms doubling); none of them may claim to be connecting.
  const seen = new Set<string>();
  for (let i = 0; i < 20; i += 1) {
    seen.add((await badge.textContent()) ?? "");
    await anna.page.waitForTimeout(200);
  }
  expect([...seen]).toEqual(["нет сети"]);
  await anna.context.setOffline(false);
  await expect(badge).toHaveText("онлайн", { timeout: 15_000 });
  await anna.context.close();
});

test("opening an archived chat clears its unread badge in the archive", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Архивная");
  const boris = await person(browser, request, "Борис Архивный");
  const chat = await directChat(request, anna, boris);
  const archived = await request.patch(`/api/chats/${chat.id}/preferences`, { headers: bearer(anna.token), data: { archived: true } });
  expect(archived.ok()).toBe(true);
  await postMessage(request, boris, chat.id, "в архив пишу");
  await anna.page.getByRole("button", { name: "Архив", exact: true }).click();
  const row = chatRow(anna.page, chat.title);
  await expect(row.getByLabel("непрочитанных: 1")).toBeVisible();
  await row.click();
  await expect(conversationTitle(anna.page, chat.title)).toBeVisible();
  await expect(row.getByLabel(/непрочитанных/)).toHaveCount(0, { timeout: 3000 });
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a search result names its chat and opens it at the message", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Ищущая");
  const boris = await person(browser, request, "Борис Найденный");
  const chat = await directChat(request, anna, boris);
  // The first message, Anna's own (so the chat's name, Boris, is not its sender's), lies two pages back.
  const first = await postMessage(request, anna, chat.id, "самое первое про маяк");
  for (let i = 0; i < 90; i += 1) await postMessage(request, i % 2 ? boris : anna, chat.id, `строка ${i}`);
  for (let i = 0; i < 45; i += 1) await postMessage(request, anna, chat.id, `хвост ${i}`);

  await anna.page.keyboard.press("Control+KeyK");
  const search = anna.page.getByRole("dialog", { name: "Поиск сообщений" });
  await search.getByLabel("Что искать?").fill("маяк");
  const result = search.getByRole("button", { name: /самое первое про маяк/ });
  await expect(result).toContainText(chat.title);
  await result.click();
  await expect(conversationTitle(anna.page, chat.title)).toBeVisible();
  await expect.poll(() => inView(anna.page, "самое первое про маяк"), { timeout: 10_000 }).toBe(true);
  await expect(anna.page.locator(`[data-message-id="${first.id}"]`)).toHaveClass(/qz-msg--found/);

  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("files pasted into the field or dropped on the composer are attached and sent", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Вставляющая");
  const boris = await person(browser, request, "Борис Получающий");
  const chat = await directChat(request, anna, boris);
  await chatRow(anna.page, chat.title).click();
  await expect(conversationTitle(anna.page, chat.title)).toBeVisible();

  await composerInput(anna.page).evaluate((field) => {
    const data = new DataTransfer();
    data.items.add(new File(["вставлено"], "вставка.txt", { type: "text/plain" }));
    field.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await anna.page.locator(".qz-composer").evaluate((composer) => {
    const data = new DataTransfer();
    data.items.add(new File(["брошено"], "бросок.txt", { type: "text/plain" }));
    composer.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
    composer.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await expect(anna.page.getByRole("button", { name: "Убрать вложение" })).toHaveCount(2);
  await composerInput(anna.page).press("Enter");
  const sent = anna.page.locator(".qz-msg--mine").last();
  await expect(sent).toContainText("вставка.txt");
  await expect(sent).toContainText("бросок.txt");
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("settings: the text size moved by keys is saved once", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Точная");
  const saves: string[] = [];
  anna.page.on("request", (r) => {
    if (r.method() === "PATCH" && r.url().endsWith("/api/users/me/settings")) saves.push(r.postData() ?? "");
  });
  await openSettings(anna.page, "Вид");
  const slider = anna.page.getByRole("slider", { name: "Размер текста" });
  await slider.focus();
  for (let i = 0; i < 4; i += 1) await anna.page.keyboard.press("ArrowRight");
  await expect(anna.page.getByText("Размер текста: 120%")).toBeVisible();
  await expect.poll(() => saves.length).toBe(1);
  await anna.page.waitForTimeout(1000);
  expect(saves.map((body) => JSON.parse(body))).toEqual([{ textScale: 1.2 }]);

  await anna.context.close();
});
