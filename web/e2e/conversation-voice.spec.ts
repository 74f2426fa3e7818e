import { expect, test } from "@playwright/test";
import { directChat, openChat, person } from "./conversation-helpers";

// Chromium's fake microphone (a steady tone) and no permission prompt; sound may play without a gesture.
test.use({
  launchOptions: {
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--disable-quic", "--no-first-run",
      "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
    ],
  },
});
test.describe.configure({ timeout: 60_000 });

test("a recorded voice message reaches the peer with its length and plays there", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  await openChat(boris.page, { id: chat.id, title: "Анна Смирнова" });

  await anna.page.getByRole("button", { name: "Голосовое сообщение" }).click();
  const bar = anna.page.locator(".qz-composer__recording");
  await expect(bar).toContainText("Идёт запись 0:00");
  await expect(anna.page.getByRole("button", { name: "Эмодзи" })).toBeDisabled();
  await expect(anna.page.getByRole("button", { name: "Прикрепить файл" })).toBeDisabled();
  await expect(bar).toContainText("Идёт запись 0:02", { timeout: 5000 });
  await bar.getByRole("button", { name: "Стоп" }).click();
  await expect(anna.page.getByLabel("Текст сообщения")).toBeVisible();

  const voice = boris.page.locator(".qz-att-voice");
  await expect(voice).toBeVisible();
  await expect(voice).toContainText(/0:0[23]/);
  const played = await voice.locator("audio").evaluate(async (audio: HTMLAudioElement) => {
    await audio.play();
    await new Promise((resolve) => setTimeout(resolve, 600));
    audio.pause();
    return { time: audio.currentTime };
  });
  expect(played.time).toBeGreaterThan(0.2);
  await expect(anna.page.locator(".qz-att-voice")).toBeVisible();
  await Promise.all([anna.context.close(), boris.context.close()]);
});
