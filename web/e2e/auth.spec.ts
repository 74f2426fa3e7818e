import { expect, test } from "@playwright/test";
import {
  PASSWORD, createAccount, latestMail, mainLayout, restartedContext, signIn, signInHeading, uniqueName,
} from "./helpers";

test.use({ viewport: { width: 1280, height: 800 } });

test("register, confirm with the mailed code and land in the main layout", async ({ page, request }) => {
  const username = uniqueName("Reg");
  const email = `${username.toLowerCase()}@example.com`;
  await page.goto("/");
  await page.getByRole("button", { name: "Создать аккаунт" }).click();
  await page.getByLabel("E-mail").fill(`  ${email.toUpperCase()} `);
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Как вас зовут").fill("Новый Пользователь");
  await page.getByLabel("Пароль", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Повторите пароль").fill(PASSWORD);
  await page.getByRole("button", { name: "Зарегистрироваться" }).click();

  await expect(page.getByRole("heading", { name: "Подтвердите e-mail" })).toBeVisible();
  await expect(page.getByText(`Мы отправили 6-значный код на ${email}. Проверьте почту.`)).toBeVisible();
  await expect(page.getByRole("button", { name: /Отправить код снова через \d+ с/ })).toBeDisabled();
  const { code } = await latestMail(request, email, "code");
  await page.getByLabel("Код из письма").fill(code!);
  await page.getByRole("button", { name: "Подтвердить" }).click();
  await expect(mainLayout(page)).toBeVisible();
});

test("sign in by username and by e-mail; a wrong password shows the server's message", async ({ page, request }) => {
  const account = await createAccount(request, "login");
  for (const identifier of [account.username, account.email]) {
    await page.context().clearCookies();
    await signIn(page, identifier, account.password);
    await expect(mainLayout(page)).toBeVisible();
  }

  await page.context().clearCookies();
  const refused = await request.post("/api/auth/login", {
    data: { identifier: account.username, password: "wrong-pass1", platform: "web" },
  });
  const { message } = (await refused.json()) as { message: string };
  await signIn(page, account.username, "wrong-pass1");
  await expect(page.getByRole("alert")).toHaveText(message);
  await expect(signInHeading(page)).toBeVisible();
});

test("without remember the session lasts for this browser only", async ({ browser, request }) => {
  const account = await createAccount(request, "nomem");
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, account.username, account.password, false);
  await expect(mainLayout(page)).toBeVisible();
  const refresh = (await context.cookies()).filter((c) => c.httpOnly);
  expect(refresh.length).toBeGreaterThan(0);
  expect(refresh.every((c) => c.expires === -1)).toBe(true);

  // A reload keeps the session through the cookie refresh, still with a session cookie.
  const refreshed = page.waitForResponse((r) => r.url().endsWith("/api/auth/refresh"));
  await page.reload();
  expect((await refreshed).status()).toBe(200);
  await expect(mainLayout(page)).toBeVisible();
  expect((await context.cookies()).filter((c) => c.httpOnly).every((c) => c.expires === -1)).toBe(true);

  const restarted = await restartedContext(browser, context);
  const again = await restarted.newPage();
  await again.goto("/");
  await expect(signInHeading(again)).toBeVisible();
  await Promise.all([context.close(), restarted.close()]);
});

test("with remember a restarted browser resumes the session", async ({ browser, request }) => {
  const account = await createAccount(request, "mem");
  const context = await browser.newContext();
  const page = await context.newPage();
  await signIn(page, account.email, account.password, true);
  await expect(mainLayout(page)).toBeVisible();

  const restarted = await restartedContext(browser, context);
  await context.close();
  const again = await restarted.newPage();
  await again.goto("/");
  await expect(mainLayout(again)).toBeVisible();
  await restarted.close();
});

test("forgot password, follow the mailed link, set a new password and sign in with it", async ({ page, request }) => {
  const account = await createAccount(request, "reset");
  await page.goto("/");
  await page.getByRole("button", { name: "Забыли пароль?" }).click();
  await page.getByLabel("E-mail").fill(account.email);
  await page.getByRole("button", { name: "Отправить ссылку" }).click();
  await expect(page.getByRole("status").filter({ hasText: "Если аккаунт существует" })).toBeVisible();

  const mail = await latestMail(request, account.email, "token");
  const link = /https?:\/\/\S+\?token=\S+/.exec(mail.text)?.[0];
  expect(link).toBeDefined();
  await page.goto(link!);
  await expect(page.getByRole("heading", { name: "Новый пароль" })).toBeVisible();
  const fresh = "another98765";
  await page.getByLabel("Пароль", { exact: true }).fill(fresh);
  await page.getByLabel("Повторите пароль").fill(fresh);
  await page.getByRole("button", { name: "Сохранить пароль" }).click();
  await expect(page.getByText("Пароль обновлён")).toBeVisible();
  await expect(signInHeading(page)).toBeVisible();
  expect(new URL(page.url()).search).toBe("");

  await signIn(page, account.username, account.password);
  await expect(page.getByRole("alert")).toBeVisible();
  await signIn(page, account.username, fresh);
  await expect(mainLayout(page)).toBeVisible();
});

test("a session ended elsewhere returns the page to the sign-in screen", async ({ page, request }) => {
  const account = await createAccount(request, "ended");
  await signIn(page, account.username, account.password);
  await expect(page.getByText("соединение установлено")).toBeVisible();

  // Another device signs in and ends every other session.
  const other = await request.post("/api/auth/login", {
    data: { identifier: account.username, password: account.password, remember: false, platform: "windows" },
  });
  const { accessToken } = (await other.json()) as { accessToken: string };
  const revoked = await request.post("/api/auth/sessions/revoke-all", { headers: { Authorization: `Bearer ${accessToken}` } });
  expect(revoked.ok()).toBe(true);

  await expect(signInHeading(page)).toBeVisible();
  await page.reload();
  await expect(signInHeading(page)).toBeVisible();
});

test("the server panel tests a live and a dead address", async ({ page, baseURL }) => {
  await page.goto("/");
  await page.getByRole("button", { name: /Сервер:/ }).click();
  const address = page.getByLabel("Адрес сервера");
  await expect(address).toHaveValue("/api");

  await address.fill(`${baseURL}/api/`);
  await page.getByRole("button", { name: "Проверить" }).click();
  await expect(page.getByText("Сервер отвечает, база данных доступна")).toBeVisible();

  await address.fill("http://127.0.0.1:9/api");
  await page.getByRole("button", { name: "Проверить" }).click();
  await expect(page.getByText("Не удалось подключиться. Проверьте IP компьютера, Wi-Fi и что backend запущен.")).toBeVisible();

  // Saving restarts the interface with the new address (the boot against it fails fast: sign-in);
  // the reset brings the default back the same way.
  await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Сохранить" }).click()]);
  await expect(page.getByRole("button", { name: /Сервер:/ })).toContainText("Сервер: http://127.0.0.1:9/api");
  await page.getByRole("button", { name: /Сервер:/ }).click();
  await Promise.all([page.waitForEvent("load"), page.getByRole("button", { name: "Сброс" }).click()]);
  await expect(page.getByRole("button", { name: /Сервер:/ })).toContainText(`Сервер: ${baseURL}изменить`);
});
