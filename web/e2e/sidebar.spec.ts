import { expect, test } from "@playwright/test";
import { signInHeading } from "./helpers";
import { apiAs, chatRows, createPerson, openDevice, rowTitles, section } from "./sidebar-helpers";

test.describe.configure({ timeout: 90_000 });

// The smallest PNG there is: one transparent pixel.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

test("A finds B by username and writes; B's list shows the chat on top at once", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Первая");
  const boris = await createPerson(request, "Борис Второй");
  const carl = await createPerson(request, "Карл Третий");
  // Boris already has a chat, so "on top" means something.
  const asCarl = await apiAs(request, carl);
  const { id: borisId } = ((await asCarl(`/users/search?q=${boris.username}`)) as Array<{ id: string }>)[0]!;
  await asCarl("/chats/direct", "POST", { userId: borisId });

  const a = await openDevice(browser, anna);
  const b = await openDevice(browser, boris);
  await expect(rowTitles(b.page)).toHaveText(["Карл Третий"]);

  await section(a.page, "Контакты").click();
  const search = a.page.getByLabel("Поиск пользователей");
  await search.fill("b");
  await expect(a.page.getByText("Введите минимум 2 символа, чтобы найти человека по username.")).toBeVisible();
  await search.fill(boris.username);
  await expect(a.page.getByText(`@${boris.username}`)).toBeVisible();
  await a.page.getByRole("button", { name: "Написать Борис Второй" }).click();

  // The contacts section hands over to the chat list with the new chat open.
  await expect(section(a.page, "Чаты")).toHaveAttribute("aria-pressed", "true");
  await expect(a.page.locator(".qz-chat-row--open .qz-chat-row__title")).toHaveText("Борис Второй");
  await expect(rowTitles(b.page)).toHaveText(["Анна Первая", "Карл Третий"]);
  await expect(chatRows(b.page).first()).toContainText("Нет сообщений");

  // A message raises B's unread counters on the row and on the tab.
  const asAnna = await apiAs(request, anna);
  const chatId = (await a.page.locator(".qz-chat-row--open").getAttribute("data-chat-id"))!;
  await asAnna(`/chats/${chatId}/messages`, "POST", { clientId: "e2e-first-message", text: "Привет, Борис!" });
  await expect(chatRows(b.page).first()).toContainText("Привет, Борис!");
  await expect(chatRows(b.page).first().getByLabel("непрочитанных: 1")).toBeVisible();
  // The name is read from what the tab shows plus a hidden note; the browser may put a space before the note.
  await expect(section(b.page, "Чаты")).toHaveAccessibleName(/^Чаты ?, непрочитанных: 1$/);
  await expect(chatRows(a.page).first().getByLabel("отправлено")).toBeVisible();

  await a.context.close();
  await b.context.close();
});

test("a new group with two members appears for both; the new-chat dialog is keyboard-friendly", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Группа");
  const boris = await createPerson(request, "Борис Группа");
  const a = await openDevice(browser, anna);
  const b = await openDevice(browser, boris);

  // The plus button opens the new-chat dialog with the focus in its search; Tab stays inside,
  // Escape closes it and gives the focus back.
  const plus = a.page.getByRole("button", { name: "Новый чат" }).first();
  await plus.click();
  const dialog = a.page.getByRole("dialog", { name: "Новый чат" });
  await expect(dialog.getByPlaceholder("Например, bob")).toBeFocused();
  for (let i = 0; i < 4; i += 1) {
    await a.page.keyboard.press("Tab");
    expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  }
  await a.page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();
  await expect(plus).toBeFocused();

  await section(a.page, "Группы").click();
  await expect(a.page.getByText("Групп пока нет")).toBeVisible();
  await a.page.getByRole("button", { name: "Создать группу" }).click();
  const group = a.page.getByRole("dialog", { name: "Новая группа" });
  const create = group.getByRole("button", { name: "Создать группу" });
  await group.getByLabel("Название группы").fill(" К ");
  await expect(create).toBeDisabled();
  await group.getByLabel("Название группы").fill("  Книжный клуб ");
  await group.getByLabel("Добавить участников").fill(boris.username);
  await group.getByRole("button", { name: /Борис Группа/ }).click();
  await expect(group.getByRole("listitem").filter({ hasText: "Борис Группа" })).toBeVisible();
  await create.click();

  await expect(a.page.getByText("Группа создана")).toBeVisible();
  await expect(group).toBeHidden();
  await expect(rowTitles(a.page)).toHaveText(["Книжный клуб"]);
  await expect(a.page.locator(".qz-chat-row--open")).toHaveCount(1);
  await section(b.page, "Группы").click();
  await expect(rowTitles(b.page)).toHaveText(["Книжный клуб"]);

  await a.context.close();
  await b.context.close();
});

test("pinning, muting, archiving and unarchiving from the row menu reorder the lists", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Порядок");
  const peers = await Promise.all(["Первый", "Второй", "Третий"].map((n) => createPerson(request, n)));
  const asAnna = await apiAs(request, anna);
  for (const peer of peers) {
    const [found] = (await asAnna(`/users/search?q=${peer.username}`)) as Array<{ id: string }>;
    const chat = (await asAnna("/chats/direct", "POST", { userId: found!.id })) as { id: string };
    await asAnna(`/chats/${chat.id}/messages`, "POST", { clientId: `e2e-${peer.username}`, text: `to ${peer.displayName}` });
  }
  const a = await openDevice(browser, anna);
  await expect(rowTitles(a.page)).toHaveText(["Третий", "Второй", "Первый"]);

  const row = (title: string) => chatRows(a.page).filter({ hasText: title });
  await row("Первый").click({ button: "right" });
  const menu = a.page.getByRole("menu");
  await expect(menu.getByRole("menuitem").first()).toBeFocused();
  await a.page.keyboard.press("ArrowUp");
  await expect(menu.getByRole("menuitem", { name: "В архив" })).toBeFocused();
  await a.page.keyboard.press("Home");
  await a.page.keyboard.press("Enter");
  await expect(rowTitles(a.page)).toHaveText(["Первый", "Третий", "Второй"]);
  await expect(row("Первый")).toContainText("закреплён");

  // The keyboard's own menu key opens the same menu on the focused row.
  await row("Третий").focus();
  await a.page.keyboard.press("Shift+F10");
  await a.page.getByRole("menuitem", { name: "Отключить уведомления" }).click();
  await expect(row("Третий").getByLabel("без звука")).toBeVisible();

  await row("Второй").click({ button: "right" });
  await a.page.getByRole("menuitem", { name: "В архив" }).click();
  await expect(rowTitles(a.page)).toHaveText(["Первый", "Третий"]);
  await a.page.getByRole("button", { name: "Архив" }).click();
  await expect(rowTitles(a.page)).toHaveText(["Второй"]);
  await row("Второй").click({ button: "right" });
  await a.page.getByRole("menuitem", { name: "Вернуть из архива" }).click();
  await expect(a.page.getByText("Архив пуст")).toBeVisible();
  await a.page.getByRole("button", { name: "Все" }).click();
  await expect(rowTitles(a.page)).toHaveText(["Первый", "Третий", "Второй"]);

  await a.context.close();
});

test("blocking stops the peer from writing; unblocking from the blocked list restores it", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Блок");
  const boris = await createPerson(request, "Борис Блок");
  const asAnna = await apiAs(request, anna);
  const asBoris = await apiAs(request, boris);
  const [found] = (await asAnna(`/users/search?q=${boris.username}`)) as Array<{ id: string }>;
  const chat = (await asAnna("/chats/direct", "POST", { userId: found!.id })) as { id: string };
  await asAnna(`/users/${found!.id}/block`, "POST");
  const refused = await request.fetch(`/api/chats/${chat.id}/messages`, {
    method: "POST",
    headers: { Authorization: `Bearer ${await bearer(request, boris)}` },
    data: { clientId: "e2e-blocked-try", text: "ты тут?" },
  });
  expect(refused.ok()).toBe(false);

  const a = await openDevice(browser, anna);
  await section(a.page, "Контакты").click();
  const blocked = a.page.getByRole("list", { name: "Заблокированные пользователи" });
  await expect(blocked).toContainText("Борис Блок");
  await blocked.getByRole("button", { name: /Разблокировать/ }).click();
  await expect(a.page.getByText("Пользователь разблокирован")).toBeVisible();
  await expect(a.page.getByText("Список пуст")).toBeVisible();

  await asBoris(`/chats/${chat.id}/messages`, "POST", { clientId: "e2e-after-unblock", text: "теперь дошло" });
  await section(a.page, "Чаты").click();
  await expect(chatRows(a.page).first()).toContainText("теперь дошло");
  await a.context.close();
});

async function bearer(request: Parameters<typeof apiAs>[0], person: Parameters<typeof apiAs>[1]): Promise<string> {
  const res = await request.post("/api/auth/login", {
    data: { identifier: person.username, password: person.password, platform: "windows" },
  });
  return ((await res.json()) as { accessToken: string }).accessToken;
}

test("a profile change shows in the other user's list; message search opens the found chat", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Профиль");
  const boris = await createPerson(request, "Борис Профиль");
  const asAnna = await apiAs(request, anna);
  const [found] = (await asAnna(`/users/search?q=${boris.username}`)) as Array<{ id: string }>;
  const chat = (await asAnna("/chats/direct", "POST", { userId: found!.id })) as { id: string };
  await asAnna(`/chats/${chat.id}/messages`, "POST", { clientId: "e2e-needle", text: "встречаемся у фонтана" });

  const a = await openDevice(browser, anna);
  const b = await openDevice(browser, boris);
  await expect(rowTitles(b.page)).toHaveText(["Анна Профиль"]);

  await a.page.getByRole("button", { name: "Настройки" }).first().click();
  const settings = a.page.getByRole("dialog", { name: "Настройки" });
  await settings.getByLabel("Имя").fill("Анна Новая");
  await settings.getByLabel("О себе").fill("   ");
  const saved = a.page.waitForRequest((r) => r.url().endsWith("/api/users/me") && r.method() === "PATCH");
  await settings.getByRole("button", { name: "Сохранить профиль" }).click();
  expect((await saved).postDataJSON()).toEqual({ displayName: "Анна Новая", username: anna.username, bio: null });
  await expect(a.page.getByText("Профиль обновлён")).toBeVisible();
  await expect(rowTitles(b.page)).toHaveText(["Анна Новая"]);

  // A picture chosen as the avatar reaches the other user's list too; removing it brings the letters back.
  await settings.getByLabel("Файл аватара").setInputFiles({ name: "me.png", mimeType: "image/png", buffer: PIXEL });
  await expect(a.page.getByText("Аватар обновлён")).toBeVisible();
  await expect(chatRows(b.page).first().locator("img")).toBeVisible();
  await settings.getByRole("button", { name: "Удалить", exact: true }).click();
  await expect(settings.getByRole("button", { name: "Удалить", exact: true })).toBeHidden();
  await expect(chatRows(b.page).first().locator("img")).toHaveCount(0);
  await a.page.keyboard.press("Escape");

  // Sidebar search: one letter offers nothing, two offer the message search with the text carried over.
  const search = b.page.getByLabel("Поиск", { exact: true });
  await search.fill("ф");
  await search.press("Enter");
  await expect(b.page.getByRole("dialog")).toHaveCount(0);
  await search.fill("фонтан");
  await b.page.getByRole("button", { name: "Искать «фонтан» во всех сообщениях →" }).click();
  const dialog = b.page.getByRole("dialog", { name: "Поиск сообщений" });
  await expect(dialog.getByRole("button", { name: "В чате" })).toBeDisabled();
  await dialog.getByRole("button", { name: /встречаемся у фонтана/ }).click();
  await expect(dialog).toBeHidden();
  await expect(b.page.locator(".qz-chat-row--open")).toHaveAttribute("data-chat-id", chat.id);

  await a.context.close();
  await b.context.close();
});

test("theme and text scale survive a reload and reach the user's second session", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Вид");
  const first = await openDevice(browser, anna);
  const second = await openDevice(browser, anna);
  const page = first.page;

  await page.keyboard.press("Control+Comma");
  const settings = page.getByRole("dialog", { name: "Настройки" });
  await settings.getByRole("button", { name: "Вид" }).click();
  const themeSaved = page.waitForRequest((r) => r.url().endsWith("/users/me/settings") && r.method() === "PATCH");
  await settings.getByRole("button", { name: "Светлая" }).click();
  expect((await themeSaved).postDataJSON()).toEqual({ theme: "light" });
  await expect(page.locator("html")).not.toHaveClass(/dark/);

  const slider = settings.getByRole("slider", { name: "Размер текста" });
  await slider.focus();
  const scaleSaved = page.waitForResponse((r) => r.url().endsWith("/users/me/settings") && r.request().postDataJSON()?.textScale === 1.15);
  for (let i = 0; i < 3; i += 1) await page.keyboard.press("ArrowRight");
  await expect(settings.getByText("Размер текста: 115%")).toBeVisible();
  await scaleSaved;

  const bodySize = (p: typeof page) => p.evaluate(() => getComputedStyle(document.body).fontSize);
  for (const p of [page, second.page]) {
    await p.reload();
    await expect(p.getByRole("button", { name: "Настройки" }).first()).toBeVisible();
    await expect(p.locator("html")).not.toHaveClass(/dark/);
    await expect.poll(() => bodySize(p)).toBe(`${15 * 1.15}px`);
  }
  await first.context.close();
  await second.context.close();
});

test("ending the other session sends it back to sign-in; signing out ends this one", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Выход");
  const first = await openDevice(browser, anna);
  const second = await openDevice(browser, anna);
  const page = first.page;

  await page.getByRole("button", { name: "Настройки" }).first().click();
  const settings = page.getByRole("dialog", { name: "Настройки" });
  await settings.getByRole("button", { name: "Безопасность" }).click();
  const devices = settings.getByRole("list", { name: "Сеансы" });
  await expect(devices.getByRole("listitem")).toHaveCount(2);
  await expect(devices.getByRole("listitem").filter({ hasText: "текущая" })).toHaveCount(1);
  await devices.getByRole("button", { name: /Завершить/ }).click();
  await expect(page.getByText("Сессия завершена")).toBeVisible();
  await expect(devices.getByRole("listitem")).toHaveCount(1);
  await expect(signInHeading(second.page)).toBeVisible({ timeout: 20_000 });

  await settings.getByRole("button", { name: "Выйти из аккаунта" }).click();
  await expect(signInHeading(page)).toBeVisible();
  await page.reload();
  await expect(signInHeading(page)).toBeVisible();
  await first.context.close();
  await second.context.close();
});
