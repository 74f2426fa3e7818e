import { expect, test, type APIRequestContext, type Browser, type Page } from "@playwright/test";
import { PASSWORD, signIn } from "./helpers";
import { bearer, bubbleOf, directChat, openChat, pngPicture, postMessage, register, type ChatRef } from "./conversation-helpers";
import type { AutomationHandle } from "../ui/shell/automation";

test.describe.configure({ timeout: 180_000 });

type Account = Awaited<ReturnType<typeof register>>;

/** An account whose `language` setting is English, signed in on a Russian device. */
async function englishPerson(browser: Browser, request: APIRequestContext, name: string) {
  const account = await register(request, name);
  const set = await request.patch("/api/users/me/settings", { headers: bearer(account.token), data: { language: "en" } });
  expect(set.ok()).toBe(true);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await signIn(page, account.username, PASSWORD);
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  return { ...account, context, page };
}

async function api<T>(request: APIRequestContext, who: Account, method: "POST" | "PATCH", path: string, data?: object) {
  const res = await request.fetch(`/api${path}`, { method, headers: bearer(who.token), data });
  expect(res.ok(), `${method} ${path}`).toBe(true);
  return (await res.json()) as T;
}

const setDialog = (page: Page, dialog: "newChat" | "newGroup" | "search" | null) =>
  page.evaluate(
    (d) => (window as unknown as { __ombrixAutomation: AutomationHandle }).__ombrixAutomation.store.getState().setDialog(d),
    dialog,
  );

/**
 * Elements under `root` whose text runs past their box (or past the window) without being cut on
 * purpose: no ellipsis, no scrolling. Each is named by its class and text, so a failure says where.
 */
const overflowing = (page: Page, root: string) =>
  page.evaluate((selector) => {
    const found: string[] = [];
    for (const scope of document.querySelectorAll(selector)) {
      for (const el of [scope, ...scope.querySelectorAll<HTMLElement>("*")] as HTMLElement[]) {
        const style = getComputedStyle(el);
        if (style.display === "none" || style.visibility === "hidden" || el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) continue;
        const box = el.getBoundingClientRect();
        if (box.width === 0) continue;
        const cut = style.textOverflow === "ellipsis" || ["auto", "scroll"].includes(style.overflowX);
        const text = [...el.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent?.trim());
        const past = text && el.scrollWidth > el.clientWidth + 1 && !cut && el.clientWidth > 0;
        const outside = box.right > window.innerWidth + 1 || box.left < -1;
        if (past || outside) found.push(`${el.className || el.tagName}: ${(el.textContent ?? "").slice(0, 40)}`);
      }
    }
    return found;
  }, root);

test("the conversation and its dialogs in English at 1280, 800 and 390 px in both themes", async ({ browser, request }, testInfo) => {
  const anna = await englishPerson(browser, request, "Anna Smith");
  const boris = await register(request, "Boris Orlov");
  const chat: ChatRef = await directChat(request, anna, boris);
  const group = await api<{ id: string; title: string }>(request, anna, "POST", "/chats/group", { title: "Design team", memberIds: [] });

  const question = await postMessage(request, boris, chat.id, "Hi! Did you get the layout I sent this morning?");
  const answer = await postMessage(request, anna, chat.id, "Yes, looking at it now");
  await api(request, anna, "PATCH", `/messages/${answer.id}`, { text: "Yes, looking at it now 👀" });
  await api(request, anna, "POST", `/messages/${question.id}/pin`);
  const upload = await request.post(`/api/files?chatId=${chat.id}`, {
    headers: bearer(anna.token),
    multipart: { file: { name: "layout.png", mimeType: "image/png", buffer: pngPicture(480, 270) } },
  });
  const { attachment } = (await upload.json()) as { attachment: { id: string } };
  await api(request, anna, "POST", `/chats/${chat.id}/messages`, { clientId: "english-look-1", attachmentIds: [attachment.id], replyToId: question.id });

  const page = anna.page;
  // The member count follows the English plural; the Russian keeps one word for every number.
  await openChat(page, group);
  await expect(page.locator(".qz-conv__status")).toHaveText("1 member");
  await openChat(page, chat);
  await expect(page.locator(".qz-pinned__count")).toHaveText("1 pinned");
  await expect(bubbleOf(page, "Yes, looking at it now 👀")).toContainText("edited");

  const shot = (name: string, scheme: string, width: number) =>
    page.screenshot({ path: testInfo.outputPath(`${name}-${scheme}-${width}.png`), animations: "disabled" });
  const noOverflow = async (root: string) => expect(await overflowing(page, root), root).toEqual([]);

  for (const scheme of ["dark", "light"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const width of [1280, 800, 390]) {
      await page.setViewportSize({ width, height: 800 });
      await openChat(page, chat);

      await bubbleOf(page, "Hi! Did you get the layout I sent this morning?").hover();
      await bubbleOf(page, "Hi! Did you get the layout I sent this morning?").getByRole("button", { name: "Reply" }).click();
      await expect(page.getByRole("button", { name: "Cancel reply" })).toBeVisible();
      await page.getByLabel("Message text").fill("A draft of the answer");
      await noOverflow(".qz-conv");
      await shot("conversation", scheme, width);

      await bubbleOf(page, "Yes, looking at it now 👀").hover();
      await bubbleOf(page, "Yes, looking at it now 👀").getByRole("button", { name: "More" }).click();
      await expect(page.getByRole("menuitem", { name: "Copy text" })).toBeVisible();
      await noOverflow(".qz-msg--menu");
      await shot("message-menu", scheme, width);
      await page.getByRole("menuitem", { name: "Forward" }).click();
      await expect(page.getByRole("dialog", { name: "Forward message" })).toContainText("1 member");
      await noOverflow('[role="dialog"]');
      await shot("forward", scheme, width);
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Cancel reply" }).click();

      await setDialog(page, "newChat");
      await page.getByLabel("Search by username or name").fill("x");
      await expect(page.getByText("Type at least 2 characters.")).toBeVisible();
      await noOverflow('[role="dialog"]');
      await shot("new-chat", scheme, width);
      await setDialog(page, "newGroup");
      await page.getByLabel("Group name").fill("Weekend trip to the mountains");
      await page.getByLabel("Add members").fill(boris.username);
      await page.getByRole("dialog").getByRole("button", { name: /Boris Orlov/ }).click();
      await expect(page.getByRole("list", { name: "Selected members" })).toContainText("Boris Orlov");
      await noOverflow('[role="dialog"]');
      await shot("new-group", scheme, width);
      await setDialog(page, "search");
      await page.getByLabel("What to search for?").fill("layout");
      await expect(page.getByRole("list", { name: "Messages found" })).toBeVisible();
      await noOverflow('[role="dialog"]');
      await shot("search", scheme, width);
      await setDialog(page, null);
    }
  }
  await anna.context.close();
});
