// The real desktop executable with its embedded interface against the real server and the real
// keyring, driven through WebKitWebDriver. Run inside tests/run-in-session.sh (private HOME, X
// display, D-Bus session, unlocked keyring):
//   node desktop.e2e.mjs <path to ombrix-desktop-automation, the test build that accepts --automation>
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import WebDriver from "webdriver";

const HOST_BINARY = realpathSync(process.argv[2] ?? "");
const ROOT = fileURLToPath(new URL("../../../..", import.meta.url));
// The host stores the page's key "taluse-session" under this target name (see lib/commands).
const KEYRING_TARGET = "taluse-session.app.Ombrix.desktop";
const PASSWORD = "secret12345";
const WAIT_MS = 30_000;

const children = [];
let dataDir;
let api;
let driverPort;
let driverProcess;

function freePort() {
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
function start(command, args, options) {
  // Only the errors: the server prints every development mail.
  const child = spawn(command, args, { detached: true, stdio: ["ignore", "ignore", "inherit"], ...options });
  children.push(child);
  return child;
}

/** Polls until `probe` gives a truthy value; the error names what never happened. */
async function waitFor(what, probe) {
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

async function apiCall(path, body) {
  const response = await fetch(`${api}${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  assert.ok(response.ok, `${path} answered ${response.status}: ${text}`);
  return text ? JSON.parse(text) : null;
}

/** A confirmed account made through the server's own calls. */
async function createAccount() {
  const username = `desk_${Date.now().toString(36)}`;
  const email = `${username}@example.com`;
  await apiCall("/auth/register", { email, username, displayName: "Тест Тестов", password: PASSWORD, platform: "web" });
  const { code } = await waitFor("the registration code", async () => {
    const { mails } = await apiCall(`/dev/outbox?to=${encodeURIComponent(email)}`);
    return mails.filter((m) => m.code).at(-1);
  });
  await apiCall("/auth/register/confirm", { email, code, platform: "web" });
  return { username, email };
}

/** The refresh token in the keyring as the host stores it (UTF-16LE), or null without an entry. */
function keyringToken() {
  const found = spawnSync("secret-tool", ["lookup", "target", KEYRING_TARGET, "user", "taluse-session"]);
  if (found.status !== 0 || found.stdout.length === 0) return null;
  return found.stdout.toString("utf16le");
}

/** One launch of the host executable under a WebDriver session. */
async function launch(args = ["--automation"]) {
  return WebDriver.newSession({
    hostname: "127.0.0.1",
    port: driverPort,
    path: "/",
    logLevel: "warn",
    capabilities: {
      browserName: "Ombrix",
      "webkitgtk:browserOptions": { binary: HOST_BINARY, args },
      "wdio:enforceWebDriverClassic": true,
    },
  });
}

/** The host process the driver started: its child running the host binary. */
function hostProcess() {
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (Number(parent) === driverProcess.pid && readlinkSync(`/proc/${pid}/exe`) === HOST_BINARY) return pid;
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
async function quit(host) {
  const pid = hostProcess();
  assert.ok(pid, "the driver runs no host process");
  await host.closeWindow();
  await waitFor("the host to quit after its window closed", () => ended(pid));
  await host.deleteSession().catch(() => {});
}

const pageText = (host) => host.executeScript("return document.body ? document.body.innerText : ''", []);
/** Waits until the page shows `text`; on failure says what it shows instead. */
async function waitForText(host, what, text) {
  try {
    await waitFor(what, async () => (await pageText(host)).includes(text));
  } catch (error) {
    const shown = await pageText(host).catch(() => "(page unreadable)");
    throw new Error(`${error.message}; the page shows: ${JSON.stringify(shown.slice(0, 400))}`);
  }
}
const showsSignIn = async (host) => (await pageText(host)).includes("Вход в Ombrix");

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
async function onPage(host, label, action, value) {
  await waitFor(`"${label}" to ${action}`, () => host.executeScript(
    `${FIND}
     const [label, action, value] = arguments;
     const el = find(label);
     if (!el) return false;
     if (action === "type") {
       // The prototype's setter, so React's controlled input sees a change.
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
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

const type = (host, label, text) => onPage(host, label, "type", text);
const click = (host, label) => onPage(host, label, "click");

async function signIn(host, identifier, remember) {
  await type(host, "E-mail или username", identifier);
  await type(host, "Пароль", PASSWORD);
  await onPage(host, "Не выходить из системы", "check", remember);
  await click(host, "Войти");
}

before(async () => {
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
    },
  });
  driverPort = await freePort();
  driverProcess = start("WebKitWebDriver", [`--port=${driverPort}`, "--host=127.0.0.1"], {});
  await waitFor("the server", async () => (await fetch(`${api}/health`)).ok);
  await waitFor("WebKitWebDriver", async () => (await fetch(`http://127.0.0.1:${driverPort}/status`)).ok);
});

after(() => {
  for (const child of children.reverse()) {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

/**
 * Points the embedded interface at the test server through the sign-in screen's address panel.
 * Needed at every launch: under automation WebKit keeps the page's storage in an ephemeral
 * session, so the address the panel saved does not outlive the process (the keyring does).
 */
async function useTestServer(host) {
  await waitForText(host, "the sign-in screen", "Вход в Ombrix");
  await click(host, ".qz-server__toggle");
  await type(host, "Адрес сервера", api);
  await click(host, "Сохранить");
}

test("a remembered sign-in lives in the keyring, survives a restart and goes with a sign-in without remember", async () => {
  assert.equal(keyringToken(), null, "the keyring starts empty");
  const account = await createAccount();

  let host = await launch();
  await useTestServer(host);
  await waitForText(host, "the sign-in screen on the test server", `Сервер: ${api}`);
  await signIn(host, account.email, true);
  await waitForText(host, "the main layout", "Выберите чат");
  await waitForText(host, "the realtime connection from the host's page", "соединение установлено");
  const stored = await waitFor("the refresh token in the keyring", async () => keyringToken());
  await quit(host);

  // Second launch: the start against the built-in address fails and leaves the keyring alone;
  // on the test server the stored token renews the session without a sign-in, and the renewed
  // token replaces it (the old one is spent).
  host = await launch();
  await useTestServer(host);
  await waitForText(host, "the main layout after the restart", "Выберите чат");
  await waitForText(host, "the realtime connection after the restart", "соединение установлено");
  assert.equal(await showsSignIn(host), false);
  const renewed = await waitFor("the renewed token in the keyring", async () => {
    const token = keyringToken();
    return token && token !== stored ? token : null;
  });
  await quit(host);

  // The session ends on the server; the next launch finds the stored token refused and asks for
  // a sign-in, and one without "remember" takes the entry out of the keyring.
  await apiCall("/auth/logout", { platform: "windows", refreshToken: renewed });
  host = await launch();
  await useTestServer(host);
  await waitForText(host, "the sign-in screen for a refused token", `Сервер: ${api}`);
  await signIn(host, account.username, false);
  await waitForText(host, "the main layout", "Выберите чат");
  await waitFor("the keyring entry to go", async () => keyringToken() === null);
  await quit(host);
});

test("without --automation the driver cannot take the window", async () => {
  await assert.rejects(launch([]), /capabilities/);
  const left = hostProcess();
  if (left) process.kill(Number(left), "SIGTERM");
});
