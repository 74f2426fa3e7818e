import { expect, test, type Page } from "@playwright/test";
import { bubbleOf, directChat, fileChooser, openChat, person, pngPicture, postMessage, send } from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

const noSideways = (page: Page) =>
  page.evaluate(() => {
    const list = document.querySelector(".qz-conv__list")!;
    return list.scrollWidth <= list.clientWidth && document.documentElement.scrollWidth <= window.innerWidth;
  });

test("the conversation at 1280, 800 and 390 px in both themes", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await postMessage(request, boris, chat.id, "Привет! Посмотри ссылку https://example.com/path?q=1, там всё описано.");
  await postMessage(request, boris, chat.id, "Очень-длинное-слово-без-пробелов-".repeat(8));
  await openChat(anna.page, chat);
  await send(anna.page, "Спасибо, гляну вечером 👍");
  await fileChooser(anna.page).setInputFiles({ name: "схема.png", mimeType: "image/png", buffer: pngPicture(480, 270) });
  await expect(anna.page.getByRole("button", { name: "Убрать вложение" })).toBeVisible();
  await anna.page.getByRole("button", { name: "Отправить" }).click();
  await bubbleOf(anna.page, "Спасибо, гляну вечером 👍").locator(".qz-msg__bubble").dblclick();
  await expect(anna.page.getByRole("button", { name: "❤️ 1" })).toBeVisible();
  await anna.page.getByLabel("Текст сообщения").fill("Черновик ответа");

  const link = anna.page.getByRole("link", { name: "https://example.com/path?q=1" });
  await expect(link).toHaveAttribute("target", "_blank");
  await expect(link).toHaveAttribute("rel", "noopener noreferrer");

  for (const scheme of ["dark", "light"] as const) {
    await anna.page.emulateMedia({ colorScheme: scheme });
    for (const width of [1280, 800, 390]) {
      await anna.page.setViewportSize({ width, height: 800 });
      const back = anna.page.getByRole("button", { name: "К списку чатов" });
      if (width < 1024) await expect(back).toBeVisible();
      else await expect(back).toBeHidden();
      await expect(anna.page.locator(".qz-composer__hint")).toBeVisible({ visible: width >= 640 });
      expect(await noSideways(anna.page)).toBe(true);
      await anna.page.screenshot({ path: test.info().outputPath(`conversation-${scheme}-${width}.png`) });
    }
  }
  await Promise.all([anna.context.close(), boris.context.close()]);
});
