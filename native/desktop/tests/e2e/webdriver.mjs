// A small W3C WebDriver client over fetch: just what the end-to-end tests ask of WebKitWebDriver.
// An npm client would bring browser-driver downloads this project never uses.

/** A failed command, carrying the driver's error code ("session not created", …) and message. */
export class WebDriverError extends Error {
  constructor(command, status, error, message) {
    super(`${command}: ${error ?? `HTTP ${status}`}${message ? `: ${message}` : ""}`);
    this.name = "WebDriverError";
    this.error = error;
  }
}

async function send(base, method, path, body) {
  const command = `${method} ${path}`;
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? undefined : { "Content-Type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new WebDriverError(command, response.status, null, `not a JSON answer: ${text.slice(0, 200)}`);
  }
  const value = answer?.value;
  if (!response.ok || (value && typeof value === "object" && typeof value.error === "string")) {
    throw new WebDriverError(command, response.status, value?.error, value?.message);
  }
  return value;
}

class Session {
  constructor(base, sessionId, capabilities) {
    this.base = base;
    this.sessionId = sessionId;
    this.capabilities = capabilities;
  }

  #send(method, path, body) {
    return send(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  /** Runs a synchronous script in the current page and gives its return value. */
  executeScript(script, args = []) {
    return this.#send("POST", "/execute/sync", { script, args });
  }

  /** Runs a script whose last argument is a callback; the value it is called with comes back. */
  executeAsyncScript(script, args = []) {
    return this.#send("POST", "/execute/async", { script, args });
  }

  /** Minimizes the window, as its title bar's button does. */
  minimizeWindow() {
    return this.#send("POST", "/window/minimize", {});
  }

  /** Moves and sizes the window, bringing it back first when it is minimized. */
  setWindowRect(rect) {
    return this.#send("POST", "/window/rect", rect);
  }

  /** Closes the current window; the remaining window handles come back. */
  closeWindow() {
    return this.#send("DELETE", "/window");
  }

  deleteSession() {
    return this.#send("DELETE", "");
  }
}

export default {
  /**
   * Starts a session. `capabilities` are matched as they are; keys of other clients ("wdio:…")
   * mean nothing to the driver and are left out.
   */
  async newSession({ hostname = "127.0.0.1", port, path = "/", capabilities = {} }) {
    const base = `http://${hostname}:${port}${path.replace(/\/+$/, "")}`;
    const alwaysMatch = Object.fromEntries(Object.entries(capabilities).filter(([key]) => !key.startsWith("wdio:")));
    const value = await send(base, "POST", "/session", { capabilities: { alwaysMatch, firstMatch: [{}] } });
    return new Session(base, value.sessionId, value.capabilities);
  },
};
