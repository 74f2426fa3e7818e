// What the end-to-end tests of the real desktop executable share: the real server, WebKitWebDriver
// driving the host, accounts made through the server's own calls, and the host's page operated
// through its DOM. The tests run inside tests/run-in-session.sh (private HOME, X display, D-Bus
// session, unlocked keyring).
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import assert from "node:assert/strict";
import WebDriver from "./webdriver.mjs";

export const ROOT = fileURLToPath(new URL("../../../..", import.meta.url));
export const PASSWORD = "secret12345";
const WAIT_MS = 30_000;

const children = [];
let dataDir;
let driverPort;
let driverProcess;
/** The test server's API address, set by startServices. */
export let api;

export function freePort() {
  return new Promise((done, failed) => {
    const probe = createServer();
    probe.once("error", failed);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

/** Starts a process in its own group, so stopping it also stops what it started. */
export function start(command, args, options) {
  // Only the errors: the server prints every development mail.
  const child = spawn(command, args, { detached: true, stdio: ["ignore", "ignore", "inherit"], ...options });
  children.push(child);
  return child;
}

/** Polls until `probe` gives a truthy value; the error names what never happened. */
export async function waitFor(what, probe) {
  const deadline = Date.now() + WAIT_MS;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * The real server on a free port with a throwaway data folder, and WebKitWebDriver. The server
 * also serves the web version when `webDir` is given (for a browser on the other side).
 */
export async function startServices({ webDir } = {}) {
  dataDir = mkdtempSync(join(tmpdir(), "ombrix-desktop-e2e-"));
  const port = await freePort();
  api = `http://127.0.0.1:${port}/api`;
  start(join(ROOT, "node_modules/.bin/tsx"), ["src/main.ts"], {
    cwd: join(ROOT, "server"),
    env: {
      ...process.env,
      NODE_ENV: "development",
      OMBRIX_PORT: String(port),
      OMBRIX_DATA_DIR: dataDir,
      OMBRIX_ORIGINS: `ombrix://app,http://127.0.0.1:${port}`,
      ...(webDir ? { OMBRIX_WEB_DIR: webDir } : {}),
    },
  });
  driverPort = await freePort();
  // The host's page speaks the system's language before sign-in; these tests read the Russian texts.
  driverProcess = start("WebKitWebDriver", [`--port=${driverPort}`, "--host=127.0.0.1"], {
    env: { ...process.env, LANGUAGE: "ru" },
  });
  await waitFor("the server", async () => (await fetch(`${api}/health`)).ok);
  await waitFor("WebKitWebDriver", async () => (await fetch(`http://127.0.0.1:${driverPort}/status`)).ok);
}

/** Stops every process started here, latest first, and removes the server's data. */
export function stopServices() {
  for (const child of children.reverse()) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}

export async function apiCall(path, body, token, method = body === undefined ? "GET" : "POST") {
  const headers = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${api}${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${path} answered ${response.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

let accounts = 0;
/** A confirmed account made through the server's own calls, with its id and an access token. */
export async function createAccount(displayName = "Тест Тестов") {
  accounts += 1;
  const username = `desk_${Date.now().toString(36)}${accounts}`;
  const email = `${username}@example.com`;
  await apiCall("/auth/register", { email, username, displayName, password: PASSWORD, platform: "web" });
  const { code } = await waitFor("the registration code", async () => {
    const { mails } = await apiCall(`/dev/outbox?to=${encodeURIComponent(email)}`);
    return mails.filter((m) => m.code).at(-1);
  });
  const { accessToken, user } = await apiCall("/auth/register/confirm", { email, code, platform: "web" });
  return { username, email, displayName, id: user.id, token: accessToken };
}

/** One launch of the host executable under a WebDriver session. */
export async function launch(binary, args = ["--automation"]) {
  return WebDriver.newSession({
    hostname: "127.0.0.1",
    port: driverPort,
    path: "/",
    logLevel: "warn",
    capabilities: {
      browserName: "Ombrix",
      "webkitgtk:browserOptions": { binary, args },
      "wdio:enforceWebDriverClassic": true,
    },
  });
}

/** The host process the driver started: its child running the host binary. */
export function hostProcess(binary) {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (Number(parent) === driverProcess.pid && readlinkSync(`/proc/${pid}/exe`) === binary) return pid;
    } catch {
      // ended meanwhile
    }
  }
  return null;
}

const ended = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
  } catch {
    return true;
  }
};

/**
 * Quits the way a user does: the window closes and the process ends by itself (ending the session
 * first would have the driver kill it). Only then does the session go.
 */
export async function quit(host, binary) {
  const pid = hostProcess(binary);
  assert.ok(pid, "the driver runs no host process");
  await host.closeWindow();
  await waitFor("the host to quit after its window closed", () => ended(pid));
  await host.deleteSession().catch(() => {});
}

export const pageText = (host) => host.executeScript("return document.body ? document.body.innerText : ''", []);
/** Waits until the page shows `text`; on failure says what it shows instead. */
export async function waitForText(host, what, text) {
  try {
    await waitFor(what, async () => (await pageText(host)).includes(text));
  } catch (error) {
    const shown = await pageText(host).catch(() => "(page unreadable)");
    throw new Error(`${error.message}; the page shows: ${JSON.stringify(shown.slice(0, 400))}`);
  }
}

// Debian's WebKitWebDriver comes from the other WebKitGTK build, whose native mouse and keyboard
// input is unsupported for a WebKitGTK 6.0 program ("unsupported operation"). The page is
// therefore operated through its DOM: the same events a click or typing produce.
const FIND = `const find = (text) => {
  for (const l of document.querySelectorAll("label")) if (l.textContent.trim() === text && l.control) return l.control;
  for (const b of document.querySelectorAll("button")) if (b.textContent.trim() === text) return b;
  for (const el of document.querySelectorAll("[aria-label]")) if (el.getAttribute("aria-label") === text) return el;
  try { return document.querySelector(text); } catch { return null; }  // not a selector
};`;

/** Acts on the element once the page shows it; fails when it never does. */
export async function onPage(host, label, action, value) {
  await waitFor(`"${label}" to ${action}`, () => host.executeScript(
    `${FIND}
     const [label, action, value] = arguments;
     const el = find(label);
     if (!el) return false;
     if (action === "type") {
       // The prototype's setter, so React's controlled field sees a change.
       const field = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
       Object.getOwnPropertyDescriptor(field.prototype, "value").set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));
     } else if (action === "check") {
       if (el.checked !== value) el.click();
       return el.checked === value;
     } else {
       el.click();
     }
     return true;`,
    [label, action, value ?? null],
  ));
}

export const type = (host, label, text) => onPage(host, label, "type", text);
export const click = (host, label) => onPage(host, label, "click");

export async function signIn(host, identifier, remember) {
  await type(host, "E-mail или username", identifier);
  await type(host, "Пароль", PASSWORD);
  await onPage(host, "Не выходить из системы", "check", remember);
  await click(host, "Войти");
}

/**
 * Points the embedded interface at the test server through the sign-in screen's address panel.
 * Needed at every launch: under automation WebKit keeps the page's storage in an ephemeral
 * session, so the address the panel saved does not outlive the process (the keyring does).
 */
export async function useTestServer(host) {
  await waitForText(host, "the sign-in screen", "Вход в Ombrix");
  // The form drawn into the page at build time shows first; only the scripts' own form acts.
  await waitFor("the interface's scripts to take over the sign-in form",
    () => host.executeScript("return document.querySelector('.qz-prerendered') === null", []));
  await click(host, ".qz-server__toggle");
  await type(host, "Адрес сервера", api);
  await click(host, "Сохранить");
}
