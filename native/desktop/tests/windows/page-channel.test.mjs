// The Windows bridge without WebView2: the page script and the Windows relay script run in a
// bare JavaScript context with a stand-in for chrome.webview; the messages they post go to the
// real command table (page_channel_probe.exe under Wine) and its replies come back as WebView2
// would deliver them, late and in any order.
//   node page-channel.test.mjs <wine> <page_channel_probe.exe>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import test from "node:test";
import vm from "node:vm";

const [wine, probe] = process.argv.slice(2);
const runProbe = (mode, input) =>
  execFileSync(wine, [probe, mode], { input, encoding: "utf8", env: { ...process.env, WINEDEBUG: "-all" } });
const scripts = JSON.parse(runProbe("scripts", ""));

// A frame at `origin`: its global with a document and chrome.webview; what the page posts to
// the host is collected in `posted`, and `deliver` hands a host message to the page.
function frame({ origin = scripts.origin, top = true } = {}) {
  const context = vm.createContext({ EventTarget, Event, CustomEvent, MessageEvent, Promise, JSON, Error, TypeError });
  context.window = context;
  context.top = top ? context : {};
  context.location = { origin };
  context.document = new EventTarget();
  const posted = [];
  const webview = new EventTarget();
  webview.postMessage = (data) => posted.push(data);
  context.chrome = { webview };
  vm.runInContext(scripts.page, context);
  vm.runInContext(scripts.relay, context);
  const deliver = (data) => webview.dispatchEvent(new MessageEvent("message", { data }));
  return { context, posted, deliver };
}

test("calls reach the command table and its replies settle their own promises, in any order", async () => {
  const { context, posted, deliver } = frame();
  const bridge = context.__HOST_BRIDGE__;
  const stored = bridge.invoke("secure_set_token", { key: "k", value: "\u0436\u{1F600}" });
  const read = bridge.invoke("secure_get_token", { key: "k" });
  const missing = bridge.invoke("secure_get_token", { key: "never" });
  const unknown = bridge.invoke("open_window", {});
  const badArgs = bridge.invoke("secure_delete_token", { key: 5 });
  assert.equal(posted.length, 5);

  const replies = runProbe("answer", posted.join("\n") + "\n").split(/\r?\n/).filter(Boolean);
  assert.equal(replies.length, 5);
  for (const reply of [...replies].reverse()) deliver(reply);
  deliver(replies[0]); // a repeated reply changes nothing
  deliver(JSON.stringify({ id: 999, ok: true, value: "1" })); // no such call

  assert.equal(await stored, null);
  assert.equal(await read, "\u0436\u{1F600}");
  assert.equal(await missing, null);
  await assert.rejects(unknown, (error) => typeof error === "string" && error.includes("open_window"));
  await assert.rejects(badArgs, (error) => typeof error === "string" && error.includes("key"));
});

test("the relay stays out of subframes and of pages on other origins", () => {
  for (const options of [{ top: false }, { origin: "http://ombrix.localhost.evil.example" }, { origin: "null" }]) {
    const { context, posted } = frame(options);
    const call = new context.CustomEvent("ombrix:host-call", { detail: JSON.stringify({ id: 1, command: "notify", args: {} }) });
    context.document.dispatchEvent(call);
    context.__HOST_BRIDGE__?.invoke("notify", { title: "t", body: "b" });
    assert.deepEqual(posted, [], JSON.stringify(options));
  }
});
