import { expect, test, type Page } from "@playwright/test";
import { chatter, postPicture } from "./a11y-helpers";
import { directChat, messageList, openChat, person, type Person } from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

const distanceToEnd = (page: Page) => messageList(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
const picturesLoaded = (page: Page) =>
  messageList(page).locator("img").evaluateAll((imgs) => imgs.length > 0 && imgs.every((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0));

/** Holds every picture back for a while, so they arrive after the chat has been drawn and scrolled. */
async function slowPictures(page: Page, ms: number) {
  await page.route(/\/files\//, async (route) => {
    await new Promise((resolve) => setTimeout(resolve, ms));
    await route.continue();
  });
}

async function chatEndingInPictures(browser: Parameters<typeof person>[0], request: Parameters<typeof person>[1]) {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 16);
  for (const [i, who] of [boris, anna, boris].entries()) await postPicture(request, who as Person, chat.id, `снимок-${i}.png`, 640, 400);
  return { anna, boris, chat };
}

test("a chat whose last messages are pictures opens at its very end once they have loaded", async ({ browser, request }) => {
  const { anna, boris, chat } = await chatEndingInPictures(browser, request);
  await slowPictures(anna.page, 700);
  await openChat(anna.page, chat);
  await expect(messageList(anna.page).getByRole("article")).toHaveCount(19);
  await expect.poll(() => picturesLoaded(anna.page), { timeout: 15_000 }).toBe(true);
  await expect.poll(() => distanceToEnd(anna.page)).toBeLessThanOrEqual(2);
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("pictures that load after the reader scrolled up leave the reader's place alone", async ({ browser, request }) => {
  const { anna, boris, chat } = await chatEndingInPictures(browser, request);
  await slowPictures(anna.page, 1500);
  await openChat(anna.page, chat);
  await expect(messageList(anna.page).getByRole("article")).toHaveCount(19);
  await messageList(anna.page).hover();
  await anna.page.mouse.wheel(0, -400);
  await expect.poll(() => distanceToEnd(anna.page)).toBeGreaterThan(100);
  const top = await messageList(anna.page).evaluate((el) => el.scrollTop);
  await expect.poll(() => picturesLoaded(anna.page), { timeout: 15_000 }).toBe(true);
  expect(await messageList(anna.page).evaluate((el) => el.scrollTop)).toBe(top);
  await Promise.all([anna.context.close(), boris.context.close()]);
});
