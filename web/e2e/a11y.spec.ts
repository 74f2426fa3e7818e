import AxeBuilder from "@axe-core/playwright";
import { expect, test, type Page } from "@playwright/test";
import { groupChat, postPicture, raiseToast, setLook } from "./a11y-helpers";
import { bearer, bubbleOf, directChat, openChat, person, postMessage } from "./conversation-helpers";
import { signInHeading } from "./helpers";

test.describe.configure({ timeout: 240_000 });
test.use({ actionTimeout: 15_000 });

// The interface is checked with the axe-core engine against WCAG 2.1 A and AA in the states people
// spend their time in. The one rule left out is the viewport's fixed zoom, which the page keeps on
// purpose (pinch zoom would fight the app's own layout on phones).
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

/** The violations axe finds in the page as it stands, one line per rule and element. */
async function violations(page: Page): Promise<string[]> {
  const result = await new AxeBuilder({ page }).withTags(TAGS).disableRules(["meta-viewport"]).analyze();
  return result.violations.flatMap((v) =>
    v.nodes.map((n) => `${v.id}: ${n.target.join(" ")} — ${n.failureSummary?.split("\n").slice(1).join(" ").trim()}`),
  );
}

/** Records the violations of one state under its name, so one run lists every state that fails. */
function collector(page: Page) {
  const found: string[] = [];
  return {
    found,
    async check(state: string) {
      // Entrance animations (fades, slides) settle first: axe measures colours as drawn.
      await page.waitForTimeout(250);
      for (const line of await violations(page)) found.push(`[${state}] ${line}`);
    },
  };
}

for (const theme of ["dark", "light"] as const) {
  test(`no accessibility violations in the main states, ${theme} theme`, async ({ browser, request }) => {
    // Sign-in, before anyone is signed in.
    const anonymous = await browser.newContext({ reducedMotion: "reduce" });
    await anonymous.addInitScript((t) => localStorage.setItem("taluse.theme", t), theme);
    const signIn = await anonymous.newPage();
    await signIn.goto("/");
    await expect(signInHeading(signIn)).toBeVisible();
    const outside = collector(signIn);
    await outside.check("sign-in");
    await signIn.getByRole("button", { name: "Создать аккаунт" }).click();
    await expect(signIn.getByRole("heading", { name: "Создать аккаунт" })).toBeVisible();
    await outside.check("registration");
    await anonymous.close();

    const anna = await person(browser, request, "Анна Смирнова");
    const boris = await person(browser, request, "Борис Орлов");
    const vera = await person(browser, request, "Вера Павлова");
    const page = anna.page;
    await page.emulateMedia({ reducedMotion: "reduce" });
    const inside = collector(page);

    // A direct chat with every kind of message, and a group where Anna is the owner and one where she is a member.
    const direct = await directChat(request, anna, boris);
    const first = await postMessage(request, boris, direct.id, "Привет! Как дела? https://example.com");
    await postMessage(request, anna, direct.id, "Отлично, спасибо");
    const reply = await request.post(`/api/chats/${direct.id}/messages`, {
      headers: bearer(boris.token),
      data: { clientId: `a11y-${Date.now()}`, text: "Это ответ", replyToId: first.id },
    });
    expect(reply.ok()).toBe(true);
    await request.post(`/api/messages/${first.id}/reactions`, { headers: bearer(anna.token), data: { emoji: "🔥" } });
    await request.post(`/api/messages/${first.id}/pin`, { headers: bearer(anna.token) });
    const gone = await postMessage(request, anna, direct.id, "Удалю");
    await request.delete(`/api/messages/${gone.id}`, { headers: bearer(anna.token) });
    await postPicture(request, boris, direct.id, "фото.png", 320, 200, "Смотри");
    const upload = await request.post(`/api/files?chatId=${direct.id}`, {
      headers: bearer(anna.token),
      multipart: { file: { name: "план.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4 план") } },
    });
    const { attachment } = (await upload.json()) as { attachment: { id: string } };
    await request.post(`/api/chats/${direct.id}/messages`, {
      headers: bearer(anna.token),
      data: { clientId: `a11y-f-${Date.now()}`, attachmentIds: [attachment.id] },
    });
    const owned = await groupChat(request, anna, "Книжный клуб", [boris, vera]);
    await postMessage(request, boris, owned.id, "Всем привет");
    const joined = await groupChat(request, boris, "Соседи", [anna, vera]);
    await page.reload();
    await setLook(page, { theme });
    await expect(page.locator(".qz-chat-row")).toHaveCount(3);
    await inside.check("chat list");
    await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Контакты" }).click();
    await inside.check("contacts");
    await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Чаты" }).click();

    await openChat(page, direct);
    await expect(bubbleOf(page, "Смотри")).toBeVisible();
    await inside.check("conversation");
    await page.getByRole("button", { name: "Действия с чатом" }).click();
    await inside.check("chat actions menu");
    await page.keyboard.press("Escape");
    const message = bubbleOf(page, "Отлично, спасибо");
    await message.hover();
    await message.getByRole("button", { name: "Ещё" }).click();
    await inside.check("message actions menu");
    await page.getByRole("menuitem", { name: "Переслать" }).click();
    await expect(page.getByRole("dialog", { name: "Переслать сообщение" })).toBeVisible();
    await inside.check("forward dialog");
    await page.keyboard.press("Escape");
    await message.hover();
    await message.getByRole("button", { name: "Реакция", exact: true }).click();
    await page.getByRole("button", { name: "Эмодзи" }).click();
    await inside.check("reaction and emoji pickers");
    await page.getByRole("button", { name: "Эмодзи" }).click();
    await message.getByRole("button", { name: "Ответить" }).click();
    await inside.check("reply banner");
    await page.getByRole("button", { name: "Отменить ответ" }).click();

    // The information panel by role: a direct chat, a group Anna owns, a group she is a member of.
    for (const [label, chat] of [["direct chat", direct], ["group owner", owned], ["group member", joined]] as const) {
      await openChat(page, chat);
      await page.getByRole("button", { name: "Информация о чате" }).click();
      const panel = page.getByRole("complementary", { name: "Информация" });
      await expect(panel).toBeVisible();
      await inside.check(`info panel, ${label}`);
      if (label === "group owner") {
        await panel.getByRole("tab", { name: "Участники" }).click();
        await inside.check("info panel members, owner");
        await panel.getByRole("tab", { name: "О чате" }).click();
        await panel.getByRole("button", { name: "Изменить название и описание" }).click();
        await inside.check("group settings dialog");
        await page.keyboard.press("Escape");
        await panel.getByRole("button", { name: "Добавить участников" }).click();
        await inside.check("add members dialog");
        await page.keyboard.press("Escape");
      }
      if (label === "direct chat") {
        await panel.getByRole("tab", { name: "Файлы" }).click();
        await expect(panel.locator("img").first()).toBeVisible();
        await inside.check("info panel files");
      }
      await page.getByRole("button", { name: "Закрыть панель" }).click();
    }

    for (const [keys, name] of [["Control+n", "Новый чат"], ["Control+k", "Поиск сообщений"]] as const) {
      await page.keyboard.press(keys);
      await expect(page.getByRole("dialog", { name })).toBeVisible();
      await inside.check(`dialog ${name}`);
      await page.keyboard.press("Escape");
    }
    await page.evaluate(() =>
      (window as unknown as { __ombrixAutomation: { store: { getState(): { setDialog(d: string): void } } } }).__ombrixAutomation.store
        .getState()
        .setDialog("newGroup"),
    );
    await expect(page.getByRole("dialog", { name: "Новая группа" })).toBeVisible();
    await inside.check("dialog Новая группа");
    await page.keyboard.press("Escape");

    await page.keyboard.press("Control+Comma");
    const settings = page.getByRole("dialog", { name: "Настройки" });
    for (const section of ["Профиль", "Вид", "Уведомления", "Приватность", "Безопасность", "О приложении"]) {
      await settings.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: section }).click();
      await inside.check(`settings ${section}`);
    }
    await page.keyboard.press("Escape");

    // Toasts of each tone over the conversation.
    await raiseToast(page, "Сообщение закреплено", "success");
    await raiseToast(page, "Нет соединения с сервером", "error");
    await raiseToast(page, "Запись слишком короткая", "info");
    await inside.check("toasts");

    expect(inside.found.concat(outside.found)).toEqual([]);
    await Promise.all([anna.context.close(), boris.context.close(), vera.context.close()]);
  });
}
