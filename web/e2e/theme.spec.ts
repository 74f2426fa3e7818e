import { expect, test, type Page } from "@playwright/test";
import { createAccount, mainLayout, signIn, signInHeading } from "./helpers";

const rootVar = (page: Page, name: string) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
const themeColour = (page: Page) => page.locator('meta[name="theme-color"]').getAttribute("content");

test("the page has no inline script or style and starts dark", async ({ request }) => {
  const html = await (await request.get("/")).text();
  expect(html).toMatch(/<html lang="ru" class="dark">/);
  expect(html).not.toMatch(/<style|\sstyle=/i);
  for (const tag of html.match(/<script\b[^>]*>/gi) ?? []) expect(tag).toMatch(/\ssrc=/);
});

test("the system theme follows the machine at once, tokens and theme colour together", async ({ page }) => {
  await page.emulateMedia({ colorScheme: "light" });
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  await expect(page.locator("html")).not.toHaveClass(/dark/);
  expect(await rootVar(page, "--qz-bg")).toBe("244 246 251");
  expect(await themeColour(page)).toBe("#F4F6FB");

  await page.emulateMedia({ colorScheme: "dark" });
  await expect(page.locator("html")).toHaveClass(/dark/);
  expect(await rootVar(page, "--qz-bg")).toBe("8 11 18");
  expect(await rootVar(page, "--qz-accent")).toBe("47 125 255");
  expect(await themeColour(page)).toBe("#0B0E14");
});

test("a stored theme ignores the machine; the text scale reaches body-sized and rem-sized text", async ({ page }) => {
  await page.addInitScript(() => {
    localStorage.setItem("taluse.theme", "light");
    localStorage.setItem("taluse.textScale", "1.4");
  });
  await page.emulateMedia({ colorScheme: "dark" });
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  await expect(page.locator("html")).not.toHaveClass(/dark/);
  const sizes = await page.evaluate(() => ({
    body: getComputedStyle(document.body).fontSize,
    remText: getComputedStyle(document.querySelector(".qz-field__label")!).fontSize,
  }));
  // 0.78 rem × 16 px × 1.4
  expect(sizes).toEqual({ body: "21px", remText: "17.472px" });
});

test("reduced motion makes animations instant and single", async ({ page }) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  const timing = await page.evaluate(() => {
    const el = document.createElement("div");
    el.className = "qz-anim-shimmer";
    document.body.append(el);
    const s = getComputedStyle(el);
    return { duration: parseFloat(s.animationDuration), count: s.animationIterationCount };
  });
  expect(timing.duration).toBeLessThan(0.001);
  expect(timing.count).toBe("1");
});

test("from 1024 px the sign-in screen adds its brand column and the layout shows two panes", async ({ page, request }) => {
  const promo = page.getByRole("heading", { name: /Один аккаунт/ });
  await page.setViewportSize({ width: 1023, height: 800 });
  await page.goto("/");
  await expect(signInHeading(page)).toBeVisible();
  await expect(promo).toBeHidden();
  await page.setViewportSize({ width: 1024, height: 800 });
  await expect(promo).toBeVisible();
  await expect(page.getByText("Веб · версия 1.0.0 · собственный сервер")).toBeVisible();

  const account = await createAccount(request, "panes");
  await signIn(page, account.username, account.password);
  await expect(mainLayout(page)).toBeVisible();
  expect(await page.locator(".qz-layout__sidebar").evaluate((el) => el.getBoundingClientRect().width)).toBe(352);
  await page.setViewportSize({ width: 1023, height: 800 });
  // One pane: with no chat open only the list remains.
  await expect(mainLayout(page)).toBeHidden();
  expect(await page.locator(".qz-layout__sidebar").evaluate((el) => el.getBoundingClientRect().width)).toBe(1023);
  await page.setViewportSize({ width: 1280, height: 800 });
  expect(await page.locator(".qz-layout__sidebar").evaluate((el) => el.getBoundingClientRect().width)).toBe(384);
  expect(await page.locator("html").getAttribute("data-platform")).toBe("web");
});
