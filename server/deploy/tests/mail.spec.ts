import { expect, test, type Page } from "@playwright/test";
import { call, deploy } from "./client";
import { MailServer, codeIn, mailsTo, nthMailTo, type ReceivedMail } from "./mailbox";
import { PASSWORD, mainLayout, signIn, signInHeading, uniqueName } from "../../../web/e2e/helpers";

const mail = new MailServer();
test.beforeEach(() => mail.start());
test.afterEach(() => mail.stop());

const MAIL_DOWN = "Не удалось отправить письмо: почтовый сервер недоступен. Попробуйте ещё раз позже";

/** What every mail of the server must be: sent over TLS after a login, with the headers mail readers need. */
function expectWellFormed(received: ReceivedMail, to: string, subject: string) {
  expect(received).toMatchObject({ tls: true, login: deploy.smtpUser, envelopeTo: [to], envelopeFrom: `no-reply@${deploy.name}` });
  expect(received.headers.from).toBe(`Ombrix <no-reply@${deploy.name}>`);
  expect(received.headers.to).toBe(to);
  expect(received.headers["message-id"]).toMatch(/^<[^\s<>@]+@[^\s<>@]+>$/);
  const sent = Date.parse(received.headers.date ?? "");
  expect(Math.abs(Date.now() - sent)).toBeLessThan(5 * 60_000);
  // Non-ASCII subjects travel as encoded words and read back as written.
  expect(received.rawSubject).toMatch(/^=\?utf-8\?[BQ]\?/i);
  expect(received.headers.subject).toBe(subject);
  expect(received.plainCharset).toBe("utf-8");
}

async function fillSignUp(page: Page, email: string, username: string) {
  await page.goto("/");
  await page.getByRole("button", { name: "Создать аккаунт" }).click();
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Как вас зовут").fill("Вера Почтова");
  await page.getByLabel("Пароль", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Повторите пароль").fill(PASSWORD);
}

test("the registration code and the password-reset link arrive as proper mails and work", async ({ page }) => {
  const username = uniqueName("mail");
  const email = `${username}@example.com`;
  await fillSignUp(page, email, username);
  await page.getByRole("button", { name: "Зарегистрироваться" }).click();
  await expect(page.getByRole("heading", { name: "Подтвердите e-mail" })).toBeVisible();
  const codeMail = await nthMailTo(email);
  expectWellFormed(codeMail, email, "Код подтверждения Ombrix");
  await page.getByLabel("Код из письма").fill(codeIn(codeMail));
  await page.getByRole("button", { name: "Подтвердить" }).click();
  await expect(mainLayout(page)).toBeVisible();

  const forgot = await call("POST", `${deploy.publicUrl}/api/auth/password/forgot`, { body: { email } });
  expect(forgot.status).toBe(200);
  const resetMail = await nthMailTo(email, 2);
  expectWellFormed(resetMail, email, "Сброс пароля Ombrix");
  // The link leads to the public address, where the page sets the new password.
  const link = new RegExp(`${deploy.publicUrl}/\\?token=\\S+`).exec(resetMail.plain ?? "")?.[0];
  expect(link, resetMail.plain ?? "").toBeDefined();
  await page.context().clearCookies();
  await page.goto(link!);
  await expect(page.getByRole("heading", { name: "Новый пароль" })).toBeVisible();
  await page.getByLabel("Пароль", { exact: true }).fill("another98765");
  await page.getByLabel("Повторите пароль").fill("another98765");
  await page.getByRole("button", { name: "Сохранить пароль" }).click();
  await expect(signInHeading(page)).toBeVisible();
  await signIn(page, username, "another98765");
  await expect(mainLayout(page)).toBeVisible();
});

test("with the mail server down a sign-up says so, keeps nothing, and goes through once it is back", async ({ page }) => {
  const username = uniqueName("down");
  const email = `${username}@example.com`;
  await mail.stop();
  await fillSignUp(page, email, username);
  await page.getByRole("button", { name: "Зарегистрироваться" }).click();
  await expect(page.getByRole("alert")).toHaveText(MAIL_DOWN);
  await expect(page.getByRole("button", { name: "Зарегистрироваться" })).toBeVisible();

  // Nothing holds the address: no sign-up to resend a code for, and another password may start one.
  const resend = await call("POST", `${deploy.publicUrl}/api/auth/register/resend`, { body: { email } });
  expect(resend.json<{ code: string }>().code).toBe("REGISTRATION_NOT_FOUND");
  const other = await call("POST", `${deploy.publicUrl}/api/auth/register`, {
    body: { email, username, displayName: "Другой", password: "different123", platform: "web" },
  });
  expect(other.status).toBe(503);
  expect(other.json<{ message: string; code: string }>()).toEqual({ message: MAIL_DOWN, code: "MAIL_UNAVAILABLE" });

  await mail.start();
  await page.getByRole("button", { name: "Зарегистрироваться" }).click();
  await expect(page.getByRole("heading", { name: "Подтвердите e-mail" })).toBeVisible();
  await page.getByLabel("Код из письма").fill(codeIn(await nthMailTo(email)));
  await page.getByRole("button", { name: "Подтвердить" }).click();
  await expect(mainLayout(page)).toBeVisible();
  expect(mailsTo(email)).toHaveLength(1);
});

test("a code or a reset link sent again while the mail server is down fails clearly; the one mailed before stays valid", async () => {
  const username = uniqueName("resend");
  const email = `${username}@example.com`;
  const registered = await call("POST", `${deploy.publicUrl}/api/auth/register`, {
    body: { email, username, displayName: "Вера", password: PASSWORD, platform: "web" },
  });
  expect(registered.status).toBe(200);
  const code = codeIn(await nthMailTo(email));
  const again = () => call("POST", `${deploy.publicUrl}/api/auth/register/resend`, { body: { email } });
  await expectRefusedWhileDown(again);
  const confirmed = await call("POST", `${deploy.publicUrl}/api/auth/register/confirm`, { body: { email, code, platform: "web" } });
  expect(confirmed.status, confirmed.body.toString()).toBe(201);

  const forgot = () => call("POST", `${deploy.publicUrl}/api/auth/password/forgot`, { body: { email } });
  expect((await forgot()).status).toBe(200);
  const token = /\?token=(\S+)/.exec((await nthMailTo(email, 2)).plain ?? "")?.[1];
  await expectRefusedWhileDown(forgot);
  const reset = await call("POST", `${deploy.publicUrl}/api/auth/password/reset`, { body: { token, password: "another98765" } });
  expect(reset.status, reset.body.toString()).toBe(200);
});

/** Stops the mail server for one request, which must fail with the clear message, and starts it again. */
async function expectRefusedWhileDown(request: () => ReturnType<typeof call>) {
  await mail.stop();
  const refused = await request();
  expect(refused.status).toBe(503);
  expect(refused.json<{ message: string; code: string }>()).toEqual({ message: MAIL_DOWN, code: "MAIL_UNAVAILABLE" });
  await mail.start();
}
