// Chromium started on its own and spoken to through the DevTools protocol directly, with no
// driver attached: a driver enables the protocol's network and page agents, which keep copies of
// every response and event in the page's process and so add memory of their own to what a
// long run measures. Only the commands sent here are run.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import WebSocket from "ws";
import { start, waitFor } from "../tests/e2e/harness.mjs";

/** One protocol connection (the browser's or a page's): send commands, listen to events. */
async function connect(address) {
  const socket = new WebSocket(address, { perMessageDeflate: false, maxPayload: 1 << 30 });
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  let next = 0;
  const waiting = new Map();
  const listeners = new Map();
  socket.on("message", (data) => {
    const message = JSON.parse(data.toString());
    if (message.id !== undefined) {
      const call = waiting.get(message.id);
      waiting.delete(message.id);
      if (message.error) call?.reject(new Error(`${call.method}: ${message.error.message}`));
      else call?.resolve(message.result);
    } else {
      for (const listener of [...(listeners.get(message.method) ?? [])]) listener(message.params);
    }
  });
  socket.on("close", () => {
    for (const call of waiting.values()) call.reject(new Error(`${call.method}: the browser closed the connection`));
    waiting.clear();
  });
  const off = (method, listener) => listeners.get(method)?.delete(listener);
  const on = (method, listener) => {
    if (!listeners.has(method)) listeners.set(method, new Set());
    listeners.get(method).add(listener);
  };
  return {
    send: (method, params = {}) => new Promise((resolve, reject) => {
      next += 1;
      waiting.set(next, { method, resolve, reject });
      socket.send(JSON.stringify({ id: next, method, params }));
    }),
    on,
    off,
    once: (method, listener) => {
      const once = (params) => (off(method, once), listener(params));
      on(method, once);
    },
    close: () => socket.close(),
  };
}

/**
 * Starts Chromium with one empty tab in `profile`, with `languages` as the page's preferred
 * languages; gives the browser's and the tab's connections.
 */
export async function launchChromium(args, profile, languages) {
  start("/usr/bin/chromium", [...args, `--user-data-dir=${profile}`, "--remote-debugging-port=0",
    `--accept-lang=${languages}`, "--window-size=1280,800", "about:blank"], { stdio: "ignore" });
  // Chromium writes the port it chose to this file once it listens.
  const port = await waitFor("Chromium's DevTools port",
    () => readFileSync(join(profile, "DevToolsActivePort"), "utf8").split("\n")[0]);
  const tab = await waitFor("Chromium's first tab", async () => {
    const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    return targets.find((t) => t.type === "page");
  });
  const { webSocketDebuggerUrl } = await (await fetch(`http://127.0.0.1:${port}/json/version`)).json();
  const browser = await connect(webSocketDebuggerUrl);
  const page = await connect(tab.webSocketDebuggerUrl);
  return { browser, page };
}
