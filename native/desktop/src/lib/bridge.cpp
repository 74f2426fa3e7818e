/*
 * Joins the page's __HOST_BRIDGE__ to the CommandHandler. page_script sends each call as a
 * document event carrying a numbered JSON message. handle_bridge_message checks that message and
 * hands its command and args to the handler, whose answer goes back through done. encode_result
 * turns a success value into the JSON text that the script parses again when the matching reply
 * arrives. The script settles each promise only for a reply whose id it is still waiting on.
 * Replies that are not JSON or carry an unknown id are dropped.
 */
#include "lib/bridge.hpp"

namespace ombrix {

void handle_bridge_message(CommandHandler& handler, std::string_view message, CommandHandler::Done done) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing, so malformed page
  // text is answered through done like any other refusal.
  const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return done(CommandResult::failure("malformed bridge message: not a JSON object"));
  }
  const auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) {
    return done(CommandResult::failure("malformed bridge message: command must be a string"));
  }
  const auto args = parsed.find("args");
  // A message without args is given an empty object, so a command that takes no arguments still
  // passes run's object check. An args value that is present but is not an object is passed on
  // unchanged, and run refuses it.
  static const nlohmann::json no_args = nlohmann::json::object();
  handler.run(command->get_ref<const std::string&>(), args == parsed.end() ? no_args : *args, std::move(done));
}

std::string encode_result(const nlohmann::json& value) {
  // The -1 indent gives compact text. With ensure_ascii off, non-ASCII characters stay as UTF-8.
  // The replace handler puts U+FFFD where bytes are not valid UTF-8, so a bad stored string cannot
  // make dump throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view page_script() {
  // In the script, the __HOST_BRIDGE__ check makes a second injection do nothing. The bridge is
  // defined as non-writable and non-configurable, so page code cannot swap it out. Arguments that
  // JSON.stringify cannot encode, such as a cyclic object, reject the promise before anything is
  // sent. A reply value that fails to parse resolves as null. The Notification class reports
  // permission as granted and sends only the title and body to notify.
  return R"JS((() => {
  "use strict";
  // Only the top frame talks to the host; a subframe (which some web views inject into too)
  // gets neither the bridge nor the host's Notification.
  if (window.top !== window || window.__HOST_BRIDGE__) return;
  const pending = new Map();
  let nextId = 1;
  document.addEventListener("ombrix:host-reply", (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(reply && reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) {
      let value = null;
      try { value = reply.value == null ? null : JSON.parse(reply.value); } catch { value = null; }
      call.resolve(value);
    } else {
      call.reject(String(reply.error));
    }
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    let message;
    const id = nextId++;
    try {
      message = JSON.stringify({ id, command, args: args === undefined ? {} : args });
    } catch (error) {
      reject(String(error && error.message ? error.message : error));
      return;
    }
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent("ombrix:host-call", { detail: message }));
  });
  Object.defineProperty(window, "__HOST_BRIDGE__", {
    value: Object.freeze({ invoke }), enumerable: false, configurable: false, writable: false,
  });

  // The page's notifications go to the system notification service through the host.
  let permission = "default";
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) throw new TypeError("Notification needs a title");
      // The caller's own options object gets the title and is frozen, as it is handed over.
      const details = options == null ? {} : options;
      if (typeof details !== "object" && typeof details !== "function") {
        throw new TypeError("Notification options must be an object");
      }
      details.title = String(title);
      Object.freeze(details);
      this.title = details.title;
      this.body = details.body == null ? "" : String(details.body);
      this.tag = details.tag == null ? "" : String(details.tag);
      this.data = details.data === undefined ? null : details.data;
      this.onclick = null; this.onshow = null; this.onclose = null; this.onerror = null;
      invoke("notify", { title: this.title, body: this.body }).catch(() => {});
    }
    close() {}
    static get permission() { return permission; }
    static set permission(_) { throw new Error("Readonly property"); }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      // The host's notification service grants without asking.
      const answer = "granted";
      permission = answer === "prompt" || answer === "prompt-with-rationale" ? "default" : answer;
      if (typeof callback === "function") callback(answer);
      return Promise.resolve(answer);
    }
  }
  Object.defineProperty(window, "Notification", { value: Notification, configurable: true, writable: true });
  permission = "granted";
})();
)JS";
}

}  // namespace ombrix
