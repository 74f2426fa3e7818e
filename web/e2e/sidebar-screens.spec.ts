import { expect, test } from "@playwright/test";
import { shootScreens, type Screen } from "./overflow";
import { apiAs, createPerson, openDevice } from "./sidebar-helpers";

// Every screen of the sidebar, its dialogs and the settings, at three widths in both themes: nothing
// may reach past the window's right edge except inside a region that scrolls sideways on purpose.
// The pictures land in the test's folder under test-results for a person to look at.

const WIDTHS = [1280, 800, 390] as const;
const THEMES = ["dark", "light"] as const;

test.use({ actionTimeout: 10_000 });

for (const theme of THEMES) {
  test(`every sidebar screen fits at every width (${theme})`, async ({ browser, request }) => {
    test.setTimeout(180_000);
    const me = await createPerson(request, "Александра Константинопольская-Длинная");
    const friend = await createPerson(request, "Борис");
    const asMe = await apiAs(request, me);
    await asMe("/users/me/settings", "PATCH", { theme });
    const [found] = (await asMe(`/users/search?q=${friend.username}`)) as Array<{ id: string }>;
    const direct = (await asMe("/chats/direct", "POST", { userId: found!.id })) as { id: string };
    await asMe(`/chats/${direct.id}/messages`, "POST", {
      clientId: `screens-${theme}`,
      text: "Очень длинное сообщение, которое не поместится в одну строку списка чатов ни при какой ширине окна",
    });
    await asMe("/chats/group", "POST", { title: "Команда проекта с длинным названием", memberIds: [found!.id] });
    await asMe(`/chats/${direct.id}/preferences`, "PATCH", { pinned: true });

    for (const width of WIDTHS) {
      const { context, page } = await openDevice(browser, me, { width, height: 800 });
      const shots: Screen[] = [
        ["chats", async () => {}],
        ["chats-menu", async () => {
          await page.locator(".qz-chat-row").last().click({ button: "right" });
          await expect(page.getByRole("menu")).toBeVisible();
        }],
        ["chats-search", async () => {
          await page.keyboard.press("Escape");
          await page.getByLabel("Поиск", { exact: true }).fill("длинное");
          await expect(page.getByRole("button", { name: /во всех сообщениях/ })).toBeVisible();
        }],
        ["contacts", async () => {
          await page.getByRole("button", { name: "Закрыть поиск" }).click();
          await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Контакты" }).click();
          await page.getByLabel("Поиск пользователей").fill(friend.username);
          await expect(page.getByRole("button", { name: /Написать/ })).toBeVisible();
        }],
        ["groups", async () => {
          await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Группы" }).click();
        }],
        ["new-chat", async () => {
          await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Чаты" }).click();
          await page.getByRole("button", { name: "Новый чат" }).first().click();
          await page.getByPlaceholder("Например, bob").fill(friend.username);
          await expect(page.getByRole("dialog").getByText(`@${friend.username}`)).toBeVisible();
        }],
        ["new-group", async () => {
          await page.keyboard.press("Escape");
          await page.getByRole("navigation", { name: "Разделы", exact: true }).getByRole("button", { name: "Группы" }).click();
          await page.getByRole("button", { name: "Новый чат" }).first().click();
          const dialog = page.getByRole("dialog", { name: "Новая группа" });
          await dialog.getByLabel("Добавить участников").fill(friend.username);
          await dialog.getByRole("button", { name: /Борис/ }).click();
        }],
        ["search", async () => {
          await page.keyboard.press("Escape");
          await page.keyboard.press("Control+KeyK");
          await page.getByPlaceholder("Что искать?").fill("длинное");
          await expect(page.getByRole("dialog").getByRole("button", { name: /Очень длинное/ })).toBeVisible();
        }],
      ];
      for (const name of ["Профиль", "Вид", "Уведомления", "Приватность", "Безопасность", "О приложении"]) {
        shots.push([`settings-${name}`, async () => {
          if (!(await page.getByRole("dialog", { name: "Настройки" }).isVisible())) {
            await page.keyboard.press("Escape");
            await page.keyboard.press("Control+Comma");
          }
          await page.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name }).click();
          if (name === "Безопасность") await expect(page.getByText("текущая")).toBeVisible();
        }]);
      }
      await shootScreens(page, width, shots);
      await context.close();
    }
  });
}
