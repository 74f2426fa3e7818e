// Two people on two clients against the real server: Anna in the real desktop executable (its
// embedded interface, driven through WebKitWebDriver), Boris in Chromium with the web version.
// Desktop notifications are watched on the session bus by the notification double, and the
// system browser is a recorder registered as this session's handler for web addresses. Links are
// clicked with xdotool on the X display, since only a person's click may open a new window.
// Run inside tests/run-in-session.sh:
//   node cross-client.e2e.mjs <ombrix-desktop-automation> <notification_double>
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "@playwright/test";
import {
  PASSWORD, ROOT, api, apiCall, click, createAccount, launch, quit, signIn, start, startServices, stopServices,
  type, useTestServer, waitFor, waitForText,
} from "./harness.mjs";

const HOST_BINARY = realpathSync(process.argv[2] ?? "");
const NOTIFICATION_DOUBLE = realpathSync(process.argv[3] ?? "");
const BROWSER_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run"];

let scratch;
let notificationsFile;
let openedFile;

/** The notifications the double has received so far. */
function notifications() {
  if (!existsSync(notificationsFile)) return [];
  return readFileSync(notificationsFile, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

/** The addresses handed to the system browser so far. */
const opened = () => (existsSync(openedFile) ? readFileSync(openedFile, "utf8").split("\n").filter(Boolean) : []);

const busHasOwner = (name) => spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", `string:${name}`]).stdout?.toString().includes("true");

/**
 * This session's handler for http and https addresses: a script that writes each address it is
 * given to a file. The host hands links to the system through GIO, which finds it here.
 */
function registerBrowserRecorder() {
  const { XDG_DATA_HOME, XDG_CONFIG_HOME } = process.env;
  assert.ok(XDG_DATA_HOME && XDG_CONFIG_HOME, "run inside tests/run-in-session.sh (private XDG folders)");
  const recorder = join(scratch, "open-uri.sh");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile}'\n`);
  chmodSync(recorder, 0o755);
  mkdirSync(join(XDG_DATA_HOME, "applications"), { recursive: true });
  writeFileSync(join(XDG_DATA_HOME, "applications", "ombrix-test-browser.desktop"), [
    "[Desktop Entry]", "Type=Application", "Name=Test browser", `Exec=${recorder} %u`, "NoDisplay=true",
    "MimeType=x-scheme-handler/http;x-scheme-handler/https;", "",
  ].join("\n"));
  mkdirSync(XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(join(XDG_CONFIG_HOME, "mimeapps.list"), [
    "[Default Applications]", "x-scheme-handler/http=ombrix-test-browser.desktop",
    "x-scheme-handler/https=ombrix-test-browser.desktop", "",
  ].join("\n"));
}

let browser;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "ombrix-cross-client-"));
  notificationsFile = join(scratch, "notifications.jsonl");
  openedFile = join(scratch, "opened.txt");
  registerBrowserRecorder();
  assert.equal(busHasOwner("org.freedesktop.Notifications"), false, "another notification service owns the name");
  start(NOTIFICATION_DOUBLE, [notificationsFile], {});
  await startServices({ webDir: join(ROOT, "web/dist") });
  await waitFor("the notification double on the session bus", () => busHasOwner("org.freedesktop.Notifications"));
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: BROWSER_ARGS });
});

after(async () => {
  await browser?.close();
  stopServices();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

/** The host's page shows a bubble whose own text is exactly `text`. */
const hostShowsBubble = (host, text) => waitFor(`the bubble "${text}" in the desktop host`, () => host.executeScript(
  `return [...document.querySelectorAll(".qz-msg .qz-msg__text")].some((p) => p.textContent === arguments[0]);`,
  [text],
));
function xdotool(...args) {
  const run = spawnSync("xdotool", args, { encoding: "utf8" });
  assert.ok(run.status === 0 || !run.stderr, `xdotool ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}
/** The host's window as the X display shows it, or "" while it is not on the screen. */
const shownHostWindow = () => xdotool("search", "--onlyvisible", "--name", "^Ombrix$").split("\n")[0];

/**
 * Clicks an element of the host's page with the X server's own pointer, as a person does: only
 * such a click may open a new window, which the host turns into the system browser.
 */
async function clickOnScreen(host, selector) {
  const [x, y] = await waitFor(`"${selector}" on screen`, () => host.executeScript(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: "center" });
     const box = el.getBoundingClientRect();
     return [box.x + box.width / 2, box.y + box.height / 2].map((v) => String(Math.round(v * devicePixelRatio)));`,
    [selector],
  ));
  const window = shownHostWindow();
  assert.ok(window, "the host's window is not on the screen");
  xdotool("mousemove", "--window", window, x, y);
  xdotool("click", "1");
}
const visibility = (host) => host.executeScript("return document.visibilityState", []);

/** Boris's bubble row whose own text is exactly `text`. */
const bubbleOf = (page, text) =>
  page.locator(".qz-msg", { has: page.locator(".qz-msg__text").getByText(text, { exact: true }) });

/** Types into the composer and sends with Enter, waiting until the server has taken it. */
async function sendFromBrowser(page, text) {
  const field = page.getByLabel("Текст сообщения");
  await field.fill(text);
  await field.press("Enter");
  await waitFor(`"${text}" to be taken by the server`, async () => (await field.inputValue()) === "");
}

test("a desktop user and a browser user talk both ways; the minimized host notifies and opens links outside", async () => {
  const anna = await createAccount("Анна Смирнова");
  const boris = await createAccount("Борис Орлов");
  const chat = await apiCall("/chats/direct", { userId: anna.id }, boris.token);

  // Anna signs in in the desktop host, Boris in Chromium, where he opens the chat.
  const host = await launch(HOST_BINARY);
  await useTestServer(host);
  await waitForText(host, "the sign-in screen on the test server", `Сервер: ${api}`);
  await signIn(host, anna.username, false);
  await waitForText(host, "Anna's main layout", "Выберите чат");
  await waitForText(host, "Anna's realtime connection", "соединение установлено");

  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "ru-RU" })).newPage();
  await page.goto(new URL("/", api).href);
  await page.getByLabel("E-mail или username").fill(boris.username);
  await page.getByLabel("Пароль", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Войти" }).click();
  await page.locator(`.qz-chat-row[data-chat-id="${chat.id}"]`).click();
  await page.locator(".qz-conv__name-text", { hasText: "Анна Смирнова" }).waitFor();

  // Boris writes first. Anna has no chat open, so the message reaches her list and her desktop.
  const first = "Привет из браузера!";
  await sendFromBrowser(page, first);
  await waitForText(host, "the new message in Anna's chat list", first);
  await waitFor("the first notification", () => notifications().length >= 1);

  // Anna opens the chat and answers; Boris sees the answer live and his message read.
  await click(host, `.qz-chat-row[data-chat-id="${chat.id}"]`);
  await hostShowsBubble(host, first);
  const answer = "Привет из приложения!";
  await type(host, "Текст сообщения", answer);
  await click(host, "Отправить");
  await bubbleOf(page, answer).waitFor();
  await bubbleOf(page, first).getByLabel("прочитано").waitFor();

  // With the chat open in her visible window, the next message is read, not announced.
  const second = "Видишь сразу?";
  await sendFromBrowser(page, second);
  await hostShowsBubble(host, second);
  await bubbleOf(page, second).getByLabel("прочитано").waitFor();

  // Anna minimizes the window: a message now raises a desktop notification through the host.
  await host.minimizeWindow();
  await waitFor("Anna's page to be hidden", async () => (await visibility(host)) === "hidden");
  assert.equal(shownHostWindow(), "", "the minimized window is still on the screen");
  const link = "https://example.com/docs/ombrix";
  const third = `Посмотри, пока тебя нет: ${link}`;
  await sendFromBrowser(page, third);
  await waitFor("the notification of the third message", () => notifications().length >= 2);
  // The messages go out in order on one connection, so the second one's notification, had there
  // been one, would stand before this.
  assert.deepEqual(
    notifications().map(({ app, summary, body, desktopEntry }) => ({ app, summary, body, desktopEntry })),
    [first, third].map((body) => ({
      app: "app.taluse.desktop", summary: "Борис Орлов", body, desktopEntry: "app.taluse.desktop",
    })),
  );
  assert.equal(await bubbleOf(page, third).getByLabel("прочитано").count(), 0, "read while minimized");

  // Back in view, the message is read; its link opens in the system browser, not in the host.
  await host.setWindowRect({ width: 1240, height: 820 });
  await waitFor("Anna's page to be visible again", async () => (await visibility(host)) === "visible");
  await bubbleOf(page, third).getByLabel("прочитано").waitFor();
  await clickOnScreen(host, `.qz-msg__text a[href="${link}"]`);
  await waitFor("the link handed to the system browser", () => opened().length > 0);
  assert.deepEqual(opened(), [link]);
  assert.match(await host.executeScript("return location.href", []), /^ombrix:\/\/app\//);

  await page.context().close();
  await quit(host, HOST_BINARY);
});
