import { readFileSync } from "node:fs";
import { expect, test } from "@playwright/test";
import { asPerson, closePeople, createPerson, infoPanel, openInfo, personPage } from "./info-helpers";

test.afterEach(closePeople);

const ICON = readFileSync(new URL("../public/icons/icon-192.png", import.meta.url));

// The panel at the three reference widths, in both themes: a column beside the conversation from
// 1024 px, over a dimming layer below. Screenshots go to the test's output folder for review.
const WIDTHS = [
  { width: 1280, panel: 352, overlay: false },
  { width: 800, panel: 384, overlay: true },
  { width: 390, panel: 384, overlay: true },
];

test("the panel's place and size at 1280, 800 and 390 px, in both themes", async ({ browser, request }, testInfo) => {
  const anna = await createPerson(request, "Анна Макетная");
  const boris = await createPerson(request, "Борис Макетный");
  const vera = await createPerson(request, "Вера Кандидатка");
  const group = await asPerson<{ id: string }>(request, anna, "POST", "/chats/group", {
    title: "Команда макета",
    description: "Группа, на которой видно, как панель выглядит с описанием в две строки и участниками.",
    memberIds: [boris.id],
  });
  const upload = await request.post(`/api/files?chatId=${group.id}`, {
    headers: { Authorization: `Bearer ${anna.token}` },
    multipart: { file: { name: "photo.png", mimeType: "image/png", buffer: ICON } },
  });
  const { attachment } = (await upload.json()) as { attachment: { id: string } };
  await asPerson(request, anna, "POST", `/chats/${group.id}/messages`, { clientId: "client-look-1", attachmentIds: [attachment.id] });

  const page = await personPage(browser, anna);
  for (const scheme of ["dark", "light"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const { width, panel, overlay } of WIDTHS) {
      await page.setViewportSize({ width, height: 800 });
      await openInfo(page, "Команда макета");
      const box = await infoPanel(page).boundingBox();
      expect(box).toMatchObject({ width: panel, height: 800, x: width - panel });
      await expect(page.locator(".qz-info-scrim")).toBeVisible({ visible: overlay });
      const shot = (name: string) =>
        page.screenshot({ path: testInfo.outputPath(`${name}-${scheme}-${width}.png`), animations: "disabled" });
      await expect(infoPanel(page).getByRole("tab", { name: "О чате" })).toHaveAttribute("aria-selected", "true");
      await shot("info");
      await infoPanel(page).getByRole("button", { name: "Добавить участников" }).click();
      await page.getByLabel("Найти пользователя").fill(vera.username);
      await expect(page.getByRole("button", { name: /Вера Кандидатка/ })).toBeVisible();
      await shot("add-members");
      await page.keyboard.press("Escape");
      await infoPanel(page).getByRole("button", { name: "Изменить название и описание" }).click();
      await shot("settings");
      await page.keyboard.press("Escape");
      await infoPanel(page).getByRole("tab", { name: "Участники" }).click();
      await shot("members");
      await infoPanel(page).getByRole("tab", { name: "Файлы" }).click();
      await expect(infoPanel(page).getByRole("img", { name: "photo.png" })).toBeVisible();
      await shot("media");
      if (overlay) {
        // The dimming layer closes the panel.
        await page.mouse.click(2, 400);
      } else {
        await infoPanel(page).getByRole("button", { name: "Закрыть панель" }).click();
      }
      await expect(infoPanel(page)).toBeHidden();
    }
  }
});
