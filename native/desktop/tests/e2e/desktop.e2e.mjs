// The real desktop executable with its embedded interface against the real server and the real
// keyring, driven through WebKitWebDriver. Run inside tests/run-in-session.sh (private HOME, X
// display, D-Bus session, unlocked keyring):
//   node desktop.e2e.mjs <path to ombrix-desktop-automation, the test build that accepts --automation>
import { spawnSync } from "node:child_process";
import { realpathSync } from "node:fs";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  api, apiCall, createAccount, hostProcess, launch as launchHost, pageText, quit as quitHost, signIn,
  startServices, stopServices, useTestServer, waitFor, waitForText,
} from "./harness.mjs";

const HOST_BINARY = realpathSync(process.argv[2] ?? "");
// The host stores the page's key "taluse-session" under this target name (see lib/commands).
const KEYRING_TARGET = "taluse-session.app.Ombrix.desktop";

/** The refresh token in the keyring as the host stores it (UTF-16LE), or null without an entry. */
function keyringToken() {
  const found = spawnSync("secret-tool", ["lookup", "target", KEYRING_TARGET, "user", "taluse-session"]);
  if (found.status !== 0 || found.stdout.length === 0) return null;
  return found.stdout.toString("utf16le");
}

const launch = (args) => launchHost(HOST_BINARY, args);
const quit = (host) => quitHost(host, HOST_BINARY);
const showsSignIn = async (host) => (await pageText(host)).includes("Вход в Ombrix");
// What the host found in the keyring at launch, as it marked the page it served.
const storedMark = (host) => waitFor("the host's page", () => host.executeScript(
  "return document.getElementById('root') ? document.documentElement.dataset.storedSession ?? 'unmarked' : null", []));

before(() => startServices());
after(stopServices);

test("a remembered sign-in lives in the keyring, survives a restart and goes with a sign-in without remember", async () => {
  assert.equal(keyringToken(), null, "the keyring starts empty");
  const account = await createAccount();

  let host = await launch();
  assert.equal(await storedMark(host), "no");
  await useTestServer(host);
  await waitForText(host, "the sign-in screen on the test server", `Сервер: ${api}`);
  await waitForText(host, "the host's own system named on the sign-in screen", "Linux · версия 1.0.0");
  await signIn(host, account.email, true);
  await waitForText(host, "the main layout", "Выберите чат");
  await waitForText(host, "the realtime connection from the host's page", "соединение установлено");
  // The browser version's offline shell is never registered by the desktop host's page.
  const workers = await host.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const sw = navigator.serviceWorker;
     if (!sw) done(0);
     else sw.getRegistrations().then((found) => done(found.length), () => done(0));`,
    [],
  );
  assert.equal(workers, 0, "the desktop host registered a service worker");
  const stored = await waitFor("the refresh token in the keyring", async () => keyringToken());
  await quit(host);

  // Second launch: the start against the built-in address fails and leaves the keyring alone;
  // on the test server the stored token renews the session without a sign-in, and the renewed
  // token replaces it (the old one is spent).
  host = await launch();
  assert.equal(await storedMark(host), "yes");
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
  const left = hostProcess(HOST_BINARY);
  if (left) process.kill(Number(left), "SIGTERM");
});
