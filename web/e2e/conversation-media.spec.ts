import { readFileSync } from "node:fs";
import { expect, test } from "@playwright/test";
import {
  bubble, bubbleOf, composerInput, directChat, fileChooser, noise, openChat, pngPicture, person, postMessage, throttleUploads,
} from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

test("an image uploads with visible progress, shows for the peer, opens in the viewer and downloads", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await openChat(boris.page, { id: chat.id, title: "Анна Смирнова" });

  // A noisy 1.2 MB picture over a 400 KB/s uplink: the chip counts up before it turns into an attachment.
  const picture = Buffer.concat([pngPicture(640, 360), noise(1_200_000)]);
  const restore = await throttleUploads(anna.page, 400_000);
  await fileChooser(anna.page).setInputFiles({ name: "закат.png", mimeType: "image/png", buffer: picture });
  const progress = anna.page.getByRole("progressbar", { name: "Загрузка закат.png" });
  await expect
    .poll(async () => Number(await progress.getAttribute("aria-valuenow")), { timeout: 10_000 })
    .toBeGreaterThan(0);
  // Enter while the upload runs sends nothing.
  await composerInput(anna.page).fill("Смотри");
  await composerInput(anna.page).press("Enter");
  expect(Number(await progress.getAttribute("aria-valuenow"))).toBeLessThan(100);
  await expect(anna.page.getByRole("button", { name: "Убрать вложение" })).toBeVisible({ timeout: 20_000 });
  await restore();
  await expect(bubble(anna.page, "Смотри")).toHaveCount(0);
  await composerInput(anna.page).press("Enter");
  await expect(composerInput(anna.page)).toHaveValue("");

  const open = boris.page.getByRole("button", { name: "Открыть изображение закат.png" });
  await expect(open).toBeVisible();
  await expect(open).toContainText("1.2 МБ");
  await expect(bubble(boris.page, "Смотри")).toBeVisible();
  await expect.poll(() => open.locator("img").evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(640);

  await open.click();
  const viewer = boris.page.getByRole("dialog", { name: "закат.png" });
  await expect(viewer).toBeVisible();
  const saving = boris.page.waitForEvent("download");
  await viewer.getByRole("link", { name: "Скачать" }).click();
  const download = await saving;
  expect(download.suggestedFilename()).toBe("закат.png");
  expect(readFileSync((await download.path())!).equals(picture)).toBe(true);
  await expect(viewer).toBeVisible();
  await viewer.locator("img").click();
  await expect(viewer).toHaveCount(0);
  await expect(open).toBeFocused();
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a file arrives with its name and size and downloads under that name", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await openChat(boris.page, { id: chat.id, title: "Анна Смирнова" });

  const report = Buffer.from("Квартальный отчёт\n".repeat(200));
  await fileChooser(anna.page).setInputFiles({ name: "отчёт за квартал.txt", mimeType: "text/plain", buffer: report });
  await expect(anna.page.getByRole("button", { name: "Убрать вложение" })).toBeVisible();
  await anna.page.getByRole("button", { name: "Отправить" }).click();

  const link = boris.page.getByRole("link", { name: /отчёт за квартал\.txt/ });
  await expect(link).toContainText(`${Math.round(report.length / 1024)} КБ`);
  const saving = boris.page.waitForEvent("download");
  await link.click();
  const download = await saving;
  expect(download.suggestedFilename()).toBe("отчёт за квартал.txt");
  expect(readFileSync((await download.path())!).equals(report)).toBe(true);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("a 150-message history loads older pages on request without moving what the reader sees", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  for (let i = 1; i <= 150; i += 1) await postMessage(request, boris, chat.id, `Сообщение ${i}`);
  await openChat(anna.page, chat);

  const list = anna.page.getByRole("log", { name: "Сообщения" });
  const rows = list.locator(".qz-msg");
  await expect(rows).toHaveCount(40);
  await expect(rows.last()).toContainText("Сообщение 150");
  await expect(rows.last()).toBeInViewport();
  const older = anna.page.getByRole("button", { name: "Показать более ранние" });

  for (const [first, count] of [[111, 80], [71, 120], [31, 150]] as const) {
    await list.evaluate((el) => el.scrollTo({ top: 0 }));
    const anchor = rows.first();
    await expect(anchor).toContainText(`Сообщение ${first}`);
    const before = (await anchor.boundingBox())!.y;
    await older.click();
    await expect(rows).toHaveCount(count);
    const after = (await bubbleOf(anna.page, `Сообщение ${first}`).boundingBox())!.y;
    expect(Math.abs(after - before)).toBeLessThan(2);
  }
  await expect(older).toHaveCount(0);
  await expect(rows.first()).toContainText("Сообщение 1");
  await Promise.all([anna.context.close(), boris.context.close()]);
});
