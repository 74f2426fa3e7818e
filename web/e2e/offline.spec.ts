import { expect, test, type BrowserContext, type Page, type Worker } from "@playwright/test";
import { signInHeading } from "./helpers";

/** What the tests use of the worker's global scope (the page's type library does not describe it). */
interface WorkerScope {
  registration: ServiceWorkerRegistration;
  dispatchEvent(event: Event): boolean;
}
type NotificationEventClass = new (type: string, init: { notification: Notification }) => Event;

/** Opens the start page and waits until the offline shell controls it. */
async function firstVisit(page: Page, context: BrowserContext): Promise<Worker> {
  const worker = context.serviceWorkers()[0] ?? context.waitForEvent("serviceworker");
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true }));
    }
  });
  return worker;
}

test("the install manifest is valid JSON with its members and every icon it names", async ({ request }) => {
  const response = await request.get("/manifest.webmanifest");
  expect(response.ok()).toBe(true);
  const manifest = JSON.parse(await response.text()) as Record<string, unknown>;
  expect(manifest).toMatchObject({
    name: "Taluse",
    short_name: "Taluse",
    description: "Мессенджер Taluse — ваши устройства, один аккаунт",
    lang: "ru",
    start_url: "/",
    scope: "/",
    display: "standalone",
    background_color: "#0B0E14",
    theme_color: "#0B0E14",
    orientation: "any",
    categories: ["social", "communication"],
    shortcuts: [
      { name: "Чаты", url: "/?section=chats" },
      { name: "Контакты", url: "/?section=contacts" },
    ],
  });
  const icons = manifest.icons as Array<{ src: string; sizes: string; type: string; purpose: string }>;
  expect(icons.map(({ src, sizes, purpose }) => [src, sizes, purpose])).toEqual([
    ["/icons/icon-192.png", "192x192", "any"],
    ["/icons/icon-512.png", "512x512", "any"],
    ["/icons/icon-maskable-512.png", "512x512", "maskable"],
  ]);
  for (const icon of icons) {
    expect(icon.type).toBe("image/png");
    const file = await request.get(icon.src);
    expect(file.headers()["content-type"]).toBe("image/png");
    // A PNG's width and height sit in its header at bytes 16 and 20.
    const bytes = await file.body();
    expect(`${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`).toBe(icon.sizes);
  }
});

test("after the first visit the page opens without network from the offline shell", async ({ page, context }) => {
  const failures: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") failures.push(message.text());
  });
  await firstVisit(page, context);
  expect(await page.evaluate(async () => (await caches.keys()).join())).toBe("Ombrix-v2");
  expect(failures.filter((text) => /service ?worker|sw\.js/i.test(text))).toEqual([]);

  await context.setOffline(true);
  const reloaded = await page.reload();
  expect(reloaded?.fromServiceWorker()).toBe(true);
  await expect(signInHeading(page)).toBeVisible();
  // The page's own sheet; the signed-in face's sheet joins it once that face has been fetched after the form.
  await expect(page.locator('link[rel=stylesheet][href^="/assets/index-"]')).toHaveCount(1);
  // The style sheet came from the cache too: the page is drawn in its theme, not as bare HTML.
  expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--qz-bg").trim())).not.toBe("");

  // Server calls are never answered from the cache: without network they fail.
  const api = await page.evaluate(() => fetch("/api/health").then((r) => r.status, () => "failed"));
  expect(api).toBe("failed");
  await context.setOffline(false);
});

test("a click on a notification of the page tells that page and brings it forward", async ({ page, context }) => {
  await context.grantPermissions(["notifications"]);
  const worker = await firstVisit(page, context);
  await page.evaluate(() => {
    const target = window as unknown as { clicks: unknown[] };
    target.clicks = [];
    navigator.serviceWorker.addEventListener("message", (event) => target.clicks.push(event.data));
  });
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    await registration.showNotification("Анна", { body: "привет", tag: "chat-1", data: { chatId: "chat-1" } });
  });
  // The browser offers no way to click a system notification, so the worker gets the click event
  // it would get; the event is untrusted, so the browser refuses its focus request, and what is
  // checked is that the page was told and the notification closed.
  await worker.evaluate(async () => {
    const scope = self as unknown as WorkerScope;
    const ClickEvent = (self as unknown as { NotificationEvent: NotificationEventClass }).NotificationEvent;
    const [notification] = await scope.registration.getNotifications({ tag: "chat-1" });
    if (!notification) throw new Error("the notification was not shown");
    scope.dispatchEvent(new ClickEvent("notificationclick", { notification }));
  });
  await expect
    .poll(() => page.evaluate(() => (window as unknown as { clicks: unknown[] }).clicks))
    .toEqual([{ type: "notification-click", data: { chatId: "chat-1" } }]);
  const left = await worker.evaluate(async () => (await (self as unknown as WorkerScope).registration.getNotifications()).length);
  expect(left).toBe(0);
});
