import { expect, test, type Page } from "@playwright/test";
import { chatter, personAt, setLook } from "./a11y-helpers";
import { bubbleOf, directChat, openChat, person, postMessage } from "./conversation-helpers";

test.describe.configure({ timeout: 90_000 });

const fontSize = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((el) => parseFloat(getComputedStyle(el).fontSize));

test("the text size setting reaches the messages and the rest of the interface", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await chatter(request, anna, boris, chat.id, 2);
  await openChat(anna.page, chat);
  await expect(bubbleOf(anna.page, "Сообщение номер 2")).toBeVisible();
  // A message's text is 0.88 of the root size (14.08 px) times the scale; so is a chat row's title.
  for (const [scale, message, title] of [[0.85, 11.968, 11.968], [1, 14.08, 14.08], [1.4, 19.712, 19.712]] as const) {
    await setLook(anna.page, { textScale: scale });
    expect(await fontSize(anna.page, ".qz-msg__bubble")).toBeCloseTo(message, 2);
    expect(await fontSize(anna.page, ".qz-chat-row__title")).toBeCloseTo(title, 2);
  }
  await Promise.all([anna.context.close(), boris.context.close()]);
});

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

for (const width of [1280, 800, 390]) {
  test(`at ${width} px a message's toolbar covers no message`, async ({ browser, request }) => {
    const anna = await personAt(browser, request, "Анна Смирнова", { width, height: 760 });
    const boris = await person(browser, request, "Борис Орлов");
    const chat = await directChat(request, anna, boris);
    const long = "Длинное сообщение, которое занимает несколько строк: ".repeat(4).trim();
    await postMessage(request, boris, chat.id, long);
    await postMessage(request, anna, chat.id, `Ответ. ${long}`);
    await postMessage(request, boris, chat.id, "Коротко");
    await postMessage(request, anna, chat.id, "Да");
    await openChat(anna.page, chat);
    for (const text of [long, `Ответ. ${long}`, "Коротко", "Да"]) {
      const row = bubbleOf(anna.page, text);
      await row.hover();
      const toolbar = row.locator(".qz-msg__toolbar");
      await expect(toolbar).toHaveCSS("opacity", "1");
      // Each button draws its icon (a background, so that thousands of toolbars add no layers).
      const icons = await toolbar.getByRole("button").evaluateAll((buttons) => buttons.map((b) => getComputedStyle(b).backgroundImage.startsWith("url(")));
      expect(icons).toEqual([true, true, true]);
      const bar = (await toolbar.boundingBox())!;
      const bubbles = await anna.page.locator(".qz-msg__bubble").evaluateAll((els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        }),
      );
      expect(bubbles.filter((b) => overlaps(bar, b)), `toolbar of “${text.slice(0, 20)}”`).toEqual([]);
    }
    await Promise.all([anna.context.close(), boris.context.close()]);
  });
}

test("the emoji picker holds all seven columns at every text size", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const boris = await person(browser, request, "Борис Орлов");
  const chat = await directChat(request, anna, boris);
  await openChat(anna.page, chat);
  for (const scale of [0.85, 1, 1.4]) {
    await setLook(anna.page, { textScale: scale });
    await anna.page.getByRole("button", { name: "Эмодзи" }).click();
    const picker = anna.page.getByRole("group", { name: "Эмодзи" });
    const frame = (await picker.boundingBox())!;
    const outside = await picker.getByRole("button").evaluateAll((items, f) =>
      items.filter((item) => {
        const r = item.getBoundingClientRect();
        return r.left < f.x || r.right > f.x + f.width || r.top < f.y || r.bottom > f.y + f.height;
      }).map((item) => item.textContent),
    frame);
    expect(outside, `scale ${scale}`).toEqual([]);
    const columns = await picker.getByRole("button").evaluateAll((items) => new Set(items.map((i) => Math.round(i.getBoundingClientRect().left))).size);
    expect(columns).toBe(7);
    await anna.page.getByRole("button", { name: "Эмодзи" }).click();
  }
  await Promise.all([anna.context.close(), boris.context.close()]);
});

test("the settings dialog keeps its size and place whichever section is shown", async ({ browser, request }) => {
  const anna = await person(browser, request, "Анна Смирнова");
  const page = anna.page;
  for (const viewport of [{ width: 1280, height: 800 }, { width: 800, height: 700 }, { width: 390, height: 760 }]) {
    await page.setViewportSize(viewport);
    await page.keyboard.press("Control+Comma");
    const dialog = page.getByRole("dialog", { name: "Настройки" });
    await expect(dialog).toBeVisible();
    const sizes = new Set<string>();
    for (const section of ["Профиль", "Вид", "Уведомления", "Приватность", "Безопасность", "О приложении"]) {
      await dialog.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: section }).click();
      await expect(dialog.getByRole("button", { name: section, exact: true })).toHaveAttribute("aria-current", "page");
      // After the entrance animation: the box a pointer meets.
      await page.waitForTimeout(300);
      const box = (await dialog.boundingBox())!;
      sizes.add(`${Math.round(box.x)},${Math.round(box.y)} ${Math.round(box.width)}×${Math.round(box.height)}`);
    }
    expect([...sizes], `${viewport.width} px`).toHaveLength(1);
    await page.keyboard.press("Escape");
    await expect(dialog).toHaveCount(0);
  }
  await anna.context.close();
});
