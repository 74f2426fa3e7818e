import { expect, test, type Page } from "@playwright/test";
import { createAccount, mainLayout, signIn, signInHeading } from "./helpers";

// Without the offline shell, so that every script and call the page makes is seen as it goes out.
test.use({ viewport: { width: 1280, height: 800 }, serviceWorkers: "block" });

// Texts only the libraries and screens that must wait for sign-in carry in the built scripts.
const AFTER_SIGN_IN = {
  "the realtime client": "io server disconnect",
  "the query cache": "No QueryClient set",
  "the main layout": "qz-layout__sidebar",
  "the validation library": "invalid_literal",
};

/** Every script the page fetched, with its text and whether it was asked for before `until` (page time). */
async function scriptsOf(page: Page, until: number) {
  const entries = await page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .filter((e) => new URL(e.name).pathname.endsWith(".js"))
      .map((e) => ({ url: e.name, startTime: e.startTime })),
  );
  return Promise.all(
    entries.map(async (e) => ({
      ...e,
      early: e.startTime < until,
      text: await (await page.request.get(e.url)).text(),
    })),
  );
}

/** Notes, in page time, the moment the sign-in form's submit handler is attached. */
function watchForInteractiveForm(page: Page) {
  return page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      const form = document.querySelector("form");
      if (!form?.querySelector('button[type="submit"]')) return;
      const props = Object.keys(form).find((key) => key.startsWith("__reactProps$"));
      if (!props || typeof (form as unknown as Record<string, { onSubmit?: unknown }>)[props]?.onSubmit !== "function") return;
      (window as unknown as { __formInteractiveAt: number }).__formInteractiveAt = performance.now();
      observer.disconnect();
    });
    observer.observe(document, { childList: true, subtree: true });
  });
}

test("the sign-in form comes up without the signed-in screens and their libraries, which follow it", async ({ page, request }) => {
  const account = await createAccount(request, "start");
  const calls: string[] = [];
  page.on("request", (r) => void (new URL(r.url()).pathname.startsWith("/api/") && calls.push(r.url())));
  await watchForInteractiveForm(page);

  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  const interactiveAt = await page.evaluate(() => (window as unknown as { __formInteractiveAt: number }).__formInteractiveAt);
  // No session to resume: not even a refresh is asked for.
  expect(calls).toEqual([]);

  // Once the form is up, the rest is fetched in the background, before anyone signs in.
  await expect
    .poll(async () => (await scriptsOf(page, interactiveAt)).some((s) => s.text.includes(AFTER_SIGN_IN["the main layout"])))
    .toBe(true);
  const scripts = await scriptsOf(page, interactiveAt);
  const early = scripts.filter((s) => s.early);
  expect(early.length).toBeGreaterThan(0);
  for (const [what, marker] of Object.entries(AFTER_SIGN_IN)) {
    expect(early.filter((s) => s.text.includes(marker)).map((s) => s.url), `${what} before the form`).toEqual([]);
    expect(scripts.some((s) => s.text.includes(marker)), `${what} after the form`).toBe(true);
  }

  await signIn(page, account.username, account.password);
  await expect(mainLayout(page)).toBeVisible();
});

test("a remembered session loads the signed-in screens while its refresh is still on its way", async ({ page, request }) => {
  const account = await createAccount(request, "resume");
  await signIn(page, account.username, account.password);
  await expect(mainLayout(page)).toBeVisible();

  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/auth/refresh", async (route) => {
    await held;
    await route.continue();
  });
  const layoutScript = page.waitForResponse(async (r) =>
    new URL(r.url()).pathname.endsWith(".js") && (await r.text()).includes(AFTER_SIGN_IN["the main layout"]),
  );
  const refresh = page.waitForRequest("**/api/auth/refresh");
  await page.reload();
  await refresh;
  // The layout's script arrives while the refresh answer is held back.
  await layoutScript;
  await expect(page.getByText("Подключаемся к серверу Ombrix…")).toBeVisible();
  release();
  await expect(mainLayout(page)).toBeVisible();
});
