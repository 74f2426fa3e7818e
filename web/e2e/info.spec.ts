import { readFileSync } from "node:fs";
import { expect, test, type APIRequestContext, type Browser, type Page } from "@playwright/test";
import { asPerson, closePeople, cachedChatTitles, createPerson, infoPanel, loadChatList, openInfo, personPage, type Person } from "./info-helpers";
import { mainLayout } from "./helpers";

test.afterEach(closePeople);

const ICON = readFileSync(new URL("../public/icons/icon-192.png", import.meta.url));

interface ChatRecord {
  id: string;
  title: string;
}

async function createGroup(request: APIRequestContext, owner: Person, title: string, members: Person[]): Promise<ChatRecord> {
  return asPerson<ChatRecord>(request, owner, "POST", "/chats/group", { title, memberIds: members.map((m) => m.id) });
}

const memberRow = (page: Page, name: string) => infoPanel(page).getByRole("listitem").filter({ hasText: name });
const toast = (page: Page, text: string) => page.getByText(text, { exact: true });

/** A group of two with both panels open, the member's first. */
async function twoWithPanels(browser: Browser, request: APIRequestContext, names: [string, string], title: string) {
  const [anna, boris] = [await createPerson(request, names[0]), await createPerson(request, names[1])];
  await createGroup(request, anna, title, [boris]);
  const owner = await personPage(browser, anna);
  const member = await personPage(browser, boris);
  await openInfo(member, title);
  await openInfo(owner, title);
  return { owner, member };
}

async function showMembers(page: Page) {
  await infoPanel(page).getByRole("tab", { name: "Участники" }).click();
}

test("the owner adds a member through the search, who gets the group at once", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Владелец");
  const boris = await createPerson(request, "Борис Участник");
  const vera = await createPerson(request, "Вера Новая");
  await createGroup(request, anna, "Команда добавления", [boris]);
  const owner = await personPage(browser, anna);
  const newcomer = await personPage(browser, vera);
  await loadChatList(newcomer);
  expect(await cachedChatTitles(newcomer)).not.toContain("Команда добавления");

  await openInfo(owner, "Команда добавления");
  await expect(infoPanel(owner).getByText("2 участников")).toBeVisible();
  await infoPanel(owner).getByRole("button", { name: "Добавить участников" }).click();
  const dialog = owner.getByRole("dialog", { name: "Добавить участников" });
  await dialog.getByLabel("Найти пользователя").fill(boris.username);
  // Members already in the group are never offered.
  await expect(dialog.getByText("Нет подходящих пользователей")).toBeVisible();
  await dialog.getByLabel("Найти пользователя").fill(vera.username);
  await dialog.getByRole("button", { name: /Вера Новая/ }).click();
  await expect(toast(owner, "Участник добавлен")).toBeVisible();
  await expect(dialog.getByLabel("Найти пользователя")).toHaveValue("");
  await dialog.getByRole("button", { name: "Готово" }).click();
  await expect(dialog).toBeHidden();
  await expect(infoPanel(owner).getByText("3 участников")).toBeVisible();

  // The realtime event alone brings the group into the newcomer's list.
  await expect.poll(() => cachedChatTitles(newcomer)).toContain("Команда добавления");
  await openInfo(newcomer, "Команда добавления");
  await expect(infoPanel(newcomer).getByText("участник", { exact: true })).toBeVisible();
});

test("an administrator made by the owner can add and remove members; a removed member loses the chat", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Хозяйка");
  const boris = await createPerson(request, "Борис Будущий");
  const vera = await createPerson(request, "Вера Временная");
  await createGroup(request, anna, "Команда ролей", [boris]);
  const owner = await personPage(browser, anna);
  const admin = await personPage(browser, boris);
  const removed = await personPage(browser, vera);
  await loadChatList(removed);

  await openInfo(admin, "Команда ролей");
  await expect(infoPanel(admin).getByRole("button", { name: "Добавить участников" })).toHaveCount(0);

  await openInfo(owner, "Команда ролей");
  await showMembers(owner);
  await memberRow(owner, "Борис Будущий").getByRole("button", { name: "Назначить администратором" }).click();
  await expect(memberRow(owner, "Борис Будущий").getByRole("button", { name: "Снять администратора" })).toBeVisible();

  // Boris's open panel follows the new role without a reload.
  await expect(infoPanel(admin).getByText("администратор", { exact: true })).toBeVisible();
  await infoPanel(admin).getByRole("button", { name: "Добавить участников" }).click();
  const dialog = admin.getByRole("dialog", { name: "Добавить участников" });
  await dialog.getByLabel("Найти пользователя").fill(vera.username);
  await dialog.getByRole("button", { name: /Вера Временная/ }).click();
  await expect(toast(admin, "Участник добавлен")).toBeVisible();
  await dialog.getByRole("button", { name: "Закрыть" }).last().click();

  await expect.poll(() => cachedChatTitles(removed)).toContain("Команда ролей");
  await openInfo(removed, "Команда ролей");

  await showMembers(admin);
  // An administrator may only remove, and not the owner.
  await expect(memberRow(admin, "Анна Хозяйка").getByRole("button")).toHaveCount(0);
  await expect(memberRow(admin, "Вера Временная").getByRole("button")).toHaveCount(1);
  await memberRow(admin, "Вера Временная").getByRole("button", { name: "Удалить из группы" }).click();
  await expect(memberRow(admin, "Вера Временная")).toHaveCount(0);
  await showMembers(owner);
  await expect(memberRow(owner, "Вера Временная")).toHaveCount(0);

  // Vera's open chat goes at once, and a reload does not bring it back.
  await expect(infoPanel(removed)).toBeHidden();
  await expect(mainLayout(removed)).toBeVisible();
  await expect.poll(() => cachedChatTitles(removed)).not.toContain("Команда ролей");
  await removed.reload();
  await expect(mainLayout(removed)).toBeVisible();
  await loadChatList(removed);
  expect(await cachedChatTitles(removed)).not.toContain("Команда ролей");
  const chatId = (await asPerson<ChatRecord[]>(request, anna, "GET", "/chats")).find((c) => c.title === "Команда ролей")!.id;
  for (const path of [`/api/chats/${chatId}`, `/api/chats/${chatId}/messages`]) {
    const refused = await request.get(path, { headers: { Authorization: `Bearer ${vera.token}` } });
    expect([403, 404]).toContain(refused.status());
  }
});

test("a member who leaves disappears from the others' member list", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Остающаяся");
  const boris = await createPerson(request, "Борис Уходящий");
  const vera = await createPerson(request, "Вера Наблюдающая");
  await createGroup(request, anna, "Команда ухода", [boris, vera]);
  const owner = await personPage(browser, anna);
  const leaver = await personPage(browser, boris);
  await openInfo(owner, "Команда ухода");
  await showMembers(owner);
  await expect(memberRow(owner, "Борис Уходящий")).toBeVisible();

  await openInfo(leaver, "Команда ухода");
  // A plain member manages nothing.
  for (const name of ["Изменить название и описание", "Добавить участников", "Удалить группу", "Загрузить аватар группы"]) {
    await expect(infoPanel(leaver).getByRole("button", { name })).toHaveCount(0);
  }
  await infoPanel(leaver).getByRole("button", { name: "Покинуть группу" }).click();
  await expect(infoPanel(leaver)).toBeHidden();
  await expect(mainLayout(leaver)).toBeVisible();

  await expect(memberRow(owner, "Борис Уходящий")).toHaveCount(0);
  await expect(infoPanel(owner).getByText("2 участников")).toBeVisible();
});

test("the owner edits the group; the other members see it live; Escape closes the dialog before the panel", async ({ browser, request }) => {
  const { owner, member } = await twoWithPanels(browser, request, ["Анна Редактор", "Борис Читатель"], "Старое название");

  await infoPanel(owner).getByRole("button", { name: "Изменить название и описание" }).click();
  const dialog = owner.getByRole("dialog", { name: "Настройки группы" });
  await expect(dialog.getByLabel("Название")).toBeFocused();
  await owner.keyboard.press("Escape");
  await expect(dialog).toBeHidden();
  await expect(infoPanel(owner)).toBeVisible();

  await infoPanel(owner).getByRole("button", { name: "Изменить название и описание" }).click();
  await dialog.getByLabel("Название").fill("  Новое название  ");
  await dialog.getByLabel("Описание").fill("Про что эта группа");
  await dialog.getByRole("button", { name: "Сохранить" }).click();
  await expect(toast(owner, "Группа обновлена")).toBeVisible();
  await expect(dialog).toBeHidden();
  await expect(infoPanel(owner).getByText("Новое название", { exact: true })).toBeVisible();
  await expect(infoPanel(member).getByText("Новое название", { exact: true })).toBeVisible();
  await expect(infoPanel(member).getByText("Про что эта группа")).toBeVisible();

  // The server's limit comes back as an error toast; the dialog stays with what was typed.
  await infoPanel(owner).getByRole("button", { name: "Изменить название и описание" }).click();
  await dialog.getByLabel("Название").fill("Я");
  await dialog.getByRole("button", { name: "Сохранить" }).click();
  await expect(owner.locator(".qz-toast").filter({ hasText: /символ|Название/ }).first()).toBeVisible();
  await expect(dialog.getByLabel("Название")).toHaveValue("Я");
  await owner.keyboard.press("Escape");

  // A new avatar through the file chooser reaches the other member's panel.
  await infoPanel(owner).locator('input[type="file"]').setInputFiles({ name: "group.png", mimeType: "image/png", buffer: ICON });
  await expect(toast(owner, "Аватар группы обновлён")).toBeVisible();
  await expect(infoPanel(member).locator(".qz-info__avatar img")).toHaveAttribute("src", /\/api\/files\//);

  await owner.keyboard.press("Escape");
  await expect(infoPanel(owner)).toBeHidden();
});

test("the owner deletes the group for everybody after confirming", async ({ browser, request }) => {
  const { owner, member } = await twoWithPanels(browser, request, ["Анна Удаляющая", "Борис Теряющий"], "Команда на удаление");

  owner.once("dialog", (prompt) => {
    expect(prompt.message()).toBe("Удалить группу для всех участников?");
    void prompt.dismiss();
  });
  await infoPanel(owner).getByRole("button", { name: "Удалить группу" }).click();
  await expect(infoPanel(owner)).toBeVisible();

  owner.once("dialog", (prompt) => void prompt.accept());
  await infoPanel(owner).getByRole("button", { name: "Удалить группу" }).click();
  await expect(infoPanel(owner)).toBeHidden();
  await expect(infoPanel(member)).toBeHidden();
  await expect(toast(member, "Чат больше недоступен")).toBeVisible();
});

test("a direct chat shows the profile, blocks and unblocks, and is deleted for oneself", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Прямая");
  const boris = await createPerson(request, "Борис Собеседник");
  const direct = await asPerson<ChatRecord>(request, anna, "POST", "/chats/direct", { userId: boris.id });
  const page = await personPage(browser, anna);
  await openInfo(page, direct.title);
  const panel = infoPanel(page);
  await expect(panel.getByText(`@${boris.username}`)).toBeVisible();
  await expect(panel.getByRole("tab")).toHaveText(["О чате", "Файлы"]);
  await expect(panel.getByText("Ваша роль")).toHaveCount(0);

  await panel.getByRole("button", { name: "Заблокировать пользователя" }).click();
  await expect(toast(page, "Пользователь заблокирован")).toBeVisible();
  await expect(panel.getByRole("button", { name: "Разблокировать пользователя" })).toBeVisible();
  await panel.getByRole("button", { name: "Разблокировать пользователя" }).click();
  await expect(toast(page, "Блокировка снята")).toBeVisible();
  await expect(panel.getByRole("button", { name: "Заблокировать пользователя" })).toBeVisible();

  await panel.getByRole("tab", { name: "Файлы" }).click();
  await expect(panel.getByText("Файлов пока нет")).toBeVisible();

  await panel.getByRole("tab", { name: "О чате" }).click();
  await panel.getByRole("button", { name: "Удалить чат" }).click();
  await expect(panel).toBeHidden();
  await expect(mainLayout(page)).toBeVisible();
  await expect.poll(() => cachedChatTitles(page)).not.toContain(direct.title);
});

test("the media tab shows an uploaded picture and other files", async ({ browser, request }) => {
  const anna = await createPerson(request, "Анна Фотограф");
  const boris = await createPerson(request, "Борис Зритель");
  const group = await createGroup(request, anna, "Команда с фото", [boris]);
  const upload = async (name: string, mimeType: string, buffer: Buffer) => {
    const response = await request.post(`/api/files?chatId=${group.id}`, {
      headers: { Authorization: `Bearer ${anna.token}` },
      multipart: { file: { name, mimeType, buffer } },
    });
    expect(response.ok()).toBe(true);
    return ((await response.json()) as { attachment: { id: string } }).attachment.id;
  };
  const picture = await upload("photo.png", "image/png", ICON);
  const doc = await upload("notes.txt", "text/plain", Buffer.from("заметки"));
  await asPerson(request, anna, "POST", `/chats/${group.id}/messages`, { clientId: "client-media-1", attachmentIds: [picture, doc] });

  const page = await personPage(browser, boris);
  await openInfo(page, "Команда с фото");
  await infoPanel(page).getByRole("tab", { name: "Файлы" }).click();
  const thumb = infoPanel(page).getByRole("list", { name: "Изображения" }).getByRole("link");
  await expect(thumb).toHaveCount(1);
  await expect(thumb).toHaveAttribute("target", "_blank");
  await expect(thumb).toHaveAttribute("rel", /noreferrer/);
  await expect(thumb.getByRole("img", { name: "photo.png" })).toBeVisible();
  // The picture really loads from the server.
  await expect.poll(() => thumb.locator("img").evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(192);
  const file = infoPanel(page).getByRole("list", { name: "Файлы" }).getByRole("link");
  await expect(file).toContainText("notes.txt");
  await expect(file).toContainText("14 Б");
});
