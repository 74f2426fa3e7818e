import { readFileSync } from "node:fs";
import { expect, test } from "@playwright/test";
import { PASSWORD, signIn } from "./helpers";
import { asPerson, createPerson, openInfo } from "./info-helpers";
import { shootScreens, type Screen } from "./overflow";

// The sidebar, the chat information panel with its group settings, and every settings section in
// English, at three widths in both themes: English texts run longer or shorter than the Russian ones,
// and nothing may reach past the window's right edge. The pictures land in the test's output folder.

const WIDTHS = [1280, 800, 390] as const;
const THEMES = ["dark", "light"] as const;
const SETTINGS = ["Profile", "Appearance", "Notifications", "Privacy", "Security", "About"];
const ICON = readFileSync(new URL("../public/icons/icon-192.png", import.meta.url));

test.use({ actionTimeout: 10_000 });

for (const theme of THEMES) {
  test(`the sidebar, the information panel and the settings fit in English (${theme})`, async ({ browser, request }) => {
    test.setTimeout(240_000);
    const me = await createPerson(request, "Alexandra Constantinople-Longname");
    const friend = await createPerson(request, "Boris");
    await asPerson(request, me, "PATCH", "/users/me/settings", { theme, language: "en" });
    const direct = await asPerson<{ id: string }>(request, me, "POST", "/chats/direct", { userId: friend.id });
    await asPerson(request, me, "POST", `/chats/${direct.id}/messages`, {
      clientId: `english-${theme}`,
      text: "A very long message that will not fit on one line of the chat list at any window width",
    });
    await asPerson(request, me, "PATCH", `/chats/${direct.id}/preferences`, { pinned: true, muted: true });
    const group = await asPerson<{ id: string }>(request, me, "POST", "/chats/group", {
      title: "Project team with a rather long name",
      description: "A group whose description runs over two lines in the information panel.",
      memberIds: [friend.id],
    });
    const upload = await request.post(`/api/files?chatId=${group.id}`, {
      headers: { Authorization: `Bearer ${me.token}` },
      multipart: { file: { name: "photo.png", mimeType: "image/png", buffer: ICON } },
    });
    const { attachment } = (await upload.json()) as { attachment: { id: string } };
    await asPerson(request, me, "POST", `/chats/${group.id}/messages`, { clientId: `english-photo-${theme}`, attachmentIds: [attachment.id] });

    for (const width of WIDTHS) {
      // The sign-in form speaks the device's language; the account's own language takes over after it.
      const context = await browser.newContext({ viewport: { width, height: 800 }, locale: "ru-RU" });
      const page = await context.newPage();
      await signIn(page, me.username, PASSWORD);
      await expect(page.getByRole("status").filter({ hasText: "online" })).toBeVisible();
      const tabs = page.getByRole("navigation", { name: "Sections", exact: true });
      const panel = page.getByRole("complementary", { name: "Info" });

      const shots: Screen[] = [
        ["chats", async () => {
          await expect(page.locator(".qz-chat-row").first()).toContainText("pinned");
        }],
        ["chats-menu", async () => {
          await page.locator(".qz-chat-row").first().click({ button: "right" });
          await expect(page.getByRole("menuitem", { name: "Unpin chat" })).toBeVisible();
        }],
        ["chats-search", async () => {
          await page.keyboard.press("Escape");
          await page.getByLabel("Search", { exact: true }).fill("long");
          await expect(page.getByRole("button", { name: "Search all messages for “long” →" })).toBeVisible();
        }],
        ["contacts", async () => {
          await page.getByRole("button", { name: "Close search" }).click();
          await tabs.getByRole("button", { name: "Contacts" }).click();
          await page.getByLabel("Search people").fill(friend.username);
          await expect(page.getByRole("button", { name: "Message Boris" })).toBeVisible();
        }],
        ["groups", async () => {
          await tabs.getByRole("button", { name: "Groups" }).click();
          await expect(page.getByRole("button", { name: "Create group" })).toBeVisible();
        }],
        ["info", async () => {
          await tabs.getByRole("button", { name: "Chats" }).click();
          await openInfo(page, "Project team with a rather long name", panel);
          await expect(panel.getByText("2 members")).toBeVisible();
          await expect(panel.getByText("owner", { exact: true })).toBeVisible();
        }],
        ["group-settings", async () => {
          await panel.getByRole("button", { name: "Edit name and description" }).click();
          await expect(page.getByRole("dialog", { name: "Group settings" })).toBeVisible();
        }],
        ["members", async () => {
          await page.keyboard.press("Escape");
          if (!(await panel.isVisible())) await openInfo(page, "Project team with a rather long name", panel);
          await panel.getByRole("tab", { name: "Members" }).click();
        }],
        ["media", async () => {
          await panel.getByRole("tab", { name: "Files" }).click();
          await expect(panel.getByRole("img", { name: "photo.png" })).toBeVisible();
          await panel.getByRole("button", { name: "Close panel" }).click();
        }],
      ];
      for (const name of SETTINGS) {
        shots.push([`settings-${name}`, async () => {
          if (!(await page.getByRole("dialog", { name: "Settings" }).isVisible())) await page.keyboard.press("Control+Comma");
          await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name }).click();
          if (name === "Security") await expect(page.getByText("current", { exact: true })).toBeVisible();
        }]);
      }
      await shootScreens(page, width, shots);
      await context.close();
    }
  });
}
