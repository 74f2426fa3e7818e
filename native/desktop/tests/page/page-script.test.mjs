// The host's page script in a bare JavaScript context standing in for a frame: the bridge's
// request/reply matching with replies that arrive late and out of order, the Notification
// options object, and the top-frame guard that keeps subframes without a bridge.
//   node page-script.test.mjs <print_page_script executable>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import test from "node:test";
import vm from "node:vm";

const script = execFileSync(process.argv[2], { encoding: "utf8" });

// A frame: its own global with a document; `top` is itself for the top frame and another
// window for a subframe. Calls the script sends to the host are collected in `calls`.
function frame({ top }) {
  const context = vm.createContext({ EventTarget, CustomEvent, Promise, JSON, Error, TypeError });
  context.window = context;
  context.top = top ? context : {};
  context.document = new EventTarget();
  const calls = [];
  context.document.addEventListener("ombrix:host-call", (event) => calls.push(JSON.parse(event.detail)));
  const reply = (call, answer) =>
    context.document.dispatchEvent(new CustomEvent("ombrix:host-reply", { detail: JSON.stringify({ id: call.id, ...answer }) }));
  vm.runInContext(script, context);
  return { context, calls, reply, run: (code) => vm.runInContext(code, context) };
}

test("the bridge matches late replies to their calls, whatever their order", async () => {
  const { context, calls, reply } = frame({ top: true });
  const first = context.__HOST_BRIDGE__.invoke("secure_get_token", { key: "a" });
  const second = context.__HOST_BRIDGE__.invoke("secure_get_token", { key: "b" });
  const third = context.__HOST_BRIDGE__.invoke("secure_delete_token", { key: "c" });
  assert.deepEqual(calls.map((c) => [c.command, c.args.key]), [["secure_get_token", "a"], ["secure_get_token", "b"], ["secure_delete_token", "c"]]);
  reply(calls[1], { ok: true, value: JSON.stringify("B") });
  reply(calls[2], { ok: false, error: "credential store error: locked" });
  reply({ id: 999 }, { ok: true, value: "1" }); // no such call: ignored
  reply(calls[0], { ok: true, value: "null" });
  reply(calls[0], { ok: true, value: JSON.stringify("again") }); // a second reply changes nothing
  assert.equal(await first, null);
  assert.equal(await second, "B");
  await assert.rejects(third, (error) => error === "credential store error: locked");
});

test("new Notification adds the title to the caller's options object and freezes it", () => {
  const { calls, run } = frame({ top: true });
  const options = run(`const options = { body: "text", tag: "t" }; new Notification("Title", options); options`);
  assert.equal(options.title, "Title");
  assert.ok(Object.isFrozen(options));
  assert.equal(run(`new Notification("Bare"); Notification.permission`), "granted");
  assert.deepEqual(calls.map((c) => [c.command, c.args]), [
    ["notify", { title: "Title", body: "text" }],
    ["notify", { title: "Bare", body: "" }],
  ]);
  assert.throws(() => run(`new Notification("x", "not an object")`), /options must be an object/);
});

test("a subframe gets neither the bridge nor the host's Notification", () => {
  const { context, calls } = frame({ top: false });
  assert.equal(context.__HOST_BRIDGE__, undefined);
  assert.equal(context.Notification, undefined);
  assert.deepEqual(calls, []);
});
