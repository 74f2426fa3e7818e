import { describe, expect, it, vi } from "vitest";
import SOURCE from "../public/sw.js?raw";
import { buildFiles, withBuildFiles } from "../scripts/offlineFiles";

// The offline shell runs in the browser's worker scope; here it runs against a small stand-in for
// that scope (listeners, cache storage, clients and the network), so its rules can be checked one
// by one. The real browser runs it in e2e/offline.spec.ts.
const ORIGIN = "https://app.test";
const at = (path: string) => new URL(path, ORIGIN).href;

const INDEX = `<html><head><link rel="manifest" href="/manifest.webmanifest" />
<script type="module" crossorigin src="/assets/index-1.js"></script>
<link rel="stylesheet" crossorigin href="/assets/index-1.css"></head></html>`;

type Listener = (event: Record<string, unknown>) => void;
type Network = Record<string, () => Response>;

function loadShell(network: Network, initial: Record<string, Record<string, string>> = {}, source: string = SOURCE) {
  const listeners = new Map<string, Listener>();
  const buckets = new Map<string, Map<string, Response>>();
  for (const [name, entries] of Object.entries(initial)) {
    buckets.set(name, new Map(Object.entries(entries).map(([path, body]) => [at(path), new Response(body)])));
  }
  const urlOf = (input: Request | string) => (typeof input === "string" ? at(input) : input.url);
  const fetch = vi.fn(async (input: Request | string) => {
    const answer = network[new URL(urlOf(input)).pathname];
    if (!answer) throw new TypeError("Failed to fetch");
    return answer();
  });
  const bucket = (name: string) => {
    if (!buckets.has(name)) buckets.set(name, new Map());
    const entries = buckets.get(name)!;
    return {
      match: async (input: Request | string) => entries.get(urlOf(input))?.clone(),
      put: async (input: Request | string, response: Response) => void entries.set(urlOf(input), response),
      addAll: async (inputs: string[]) => {
        const answers = await Promise.all(inputs.map((input) => fetch(input)));
        if (answers.some((answer) => !answer.ok)) throw new TypeError("Request failed");
        answers.forEach((answer, i) => entries.set(at(inputs[i]!), answer));
      },
    };
  };
  const caches = {
    open: async (name: string) => bucket(name),
    keys: async () => [...buckets.keys()],
    delete: async (name: string) => buckets.delete(name),
    match: async (input: Request | string, options?: { cacheName?: string }) =>
      options?.cacheName ? bucket(options.cacheName).match(input) : undefined,
  };
  const windows: Array<{ postMessage: ReturnType<typeof vi.fn>; focus: ReturnType<typeof vi.fn> }> = [];
  const scope = {
    location: { origin: ORIGIN },
    addEventListener: (type: string, listener: Listener) => listeners.set(type, listener),
    skipWaiting: vi.fn(async () => {}),
    clients: {
      claim: vi.fn(async () => {}),
      matchAll: vi.fn(async () => windows),
      openWindow: vi.fn(async () => null),
    },
  };
  new Function("self", "caches", "fetch", source)(scope, caches, fetch);

  /** Dispatches one event; gives what it answered and waits for the work it asked to finish. */
  async function dispatch(type: string, fields: Record<string, unknown>) {
    const pending: Array<Promise<unknown>> = [];
    let answer: Promise<Response> | undefined;
    listeners.get(type)!({
      ...fields,
      waitUntil: (work: Promise<unknown>) => pending.push(work),
      respondWith: (response: Promise<Response>) => void (answer = response),
    });
    const response = answer ? await answer : undefined;
    await Promise.all(pending);
    return response;
  }
  // The worker reads only these three fields of a request.
  const request = (path: string, { method = "GET", mode = "cors" } = {}) =>
    ({ url: path.startsWith("http") ? path : at(path), method, mode }) as Request;
  const stored = (name: string) => [...(buckets.get(name)?.keys() ?? [])].map((url) => new URL(url).pathname);
  return { dispatch, request, stored, fetch, scope, windows, cacheNames: () => [...buckets.keys()] };
}

const ok = (body: string) => () => new Response(body, { status: 200 });
const SHELL_NETWORK: Network = {
  "/": ok(INDEX),
  "/index.html": ok(INDEX),
  "/manifest.webmanifest": ok("{}"),
  "/icon.svg": ok("<svg/>"),
  "/assets/index-1.js": ok("js"),
  "/assets/index-1.css": ok("css"),
};

describe("offline shell installation and activation", () => {
  it("stores the shell list and the scripts and style sheet the page names, then takes over", async () => {
    const shell = loadShell(SHELL_NETWORK);
    await shell.dispatch("install", {});
    expect(shell.stored("Ombrix-v2").sort()).toEqual(
      ["/", "/assets/index-1.css", "/assets/index-1.js", "/icon.svg", "/index.html", "/manifest.webmanifest"],
    );
    expect(shell.scope.skipWaiting).toHaveBeenCalledOnce();
  });

  it("as built, also stores every on-demand module of the build, and fails if one is missing", async () => {
    const built = withBuildFiles(SOURCE, buildFiles(["index.html", "assets/index-1.js", "assets/index-1.css", "assets/Settings-2.js", "assets/Settings-2.js.map"]));
    const network = { ...SHELL_NETWORK, "/assets/Settings-2.js": ok("js") };
    const shell = loadShell(network, {}, built);
    await shell.dispatch("install", {});
    expect(shell.stored("Ombrix-v2").sort()).toEqual(
      ["/", "/assets/Settings-2.js", "/assets/index-1.css", "/assets/index-1.js", "/icon.svg", "/index.html", "/manifest.webmanifest"],
    );
    const broken = loadShell(SHELL_NETWORK, {}, built);
    await expect(broken.dispatch("install", {})).rejects.toThrow();
    expect(broken.scope.skipWaiting).not.toHaveBeenCalled();
  });

  it("the build refuses a shell without the line it fills in", () => {
    expect(() => withBuildFiles("const OTHER = [];", ["/assets/a.js"])).toThrow(/BUILD_FILES/);
  });

  it("fails when a shell address cannot be fetched, without taking over", async () => {
    const shell = loadShell({ ...SHELL_NETWORK, "/icon.svg": () => new Response("", { status: 404 }) });
    await expect(shell.dispatch("install", {})).rejects.toThrow();
    expect(shell.scope.skipWaiting).not.toHaveBeenCalled();
  });

  it("activation removes every other cache and claims the open pages", async () => {
    const shell = loadShell({}, { "Ombrix-v1": { "/": "old" }, "Ombrix-v2": { "/": "new" }, other: {} });
    await shell.dispatch("activate", {});
    expect(shell.cacheNames()).toEqual(["Ombrix-v2"]);
    expect(shell.scope.clients.claim).toHaveBeenCalledOnce();
  });
});

describe("offline shell requests", () => {
  it.each([
    ["a POST under /api", "/api/chats/1/messages", "POST"],
    ["a GET under /api", "/api/chats", "GET"],
    ["the realtime connection", "/socket.io/?EIO=4&transport=polling", "GET"],
    ["the script itself", "/sw.js", "GET"],
    ["another origin", "https://cdn.test/app.js", "GET"],
  ])("leaves %s to the browser", async (_label, path, method) => {
    const shell = loadShell(SHELL_NETWORK, { "Ombrix-v2": { [path.startsWith("http") ? "/x" : path]: "cached" } });
    expect(await shell.dispatch("fetch", { request: shell.request(path, { method }) })).toBeUndefined();
    expect(shell.fetch).not.toHaveBeenCalled();
  });

  it("answers page navigations from the network first, the cached page without network, else an error", async () => {
    const online = loadShell({ "/chats": ok("fresh") }, { "Ombrix-v2": { "/index.html": "cached" } });
    const navigate = online.request("/chats", { mode: "navigate" });
    expect(await (await online.dispatch("fetch", { request: navigate }))!.text()).toBe("fresh");

    const offline = loadShell({}, { "Ombrix-v2": { "/index.html": "cached" } });
    expect(await (await offline.dispatch("fetch", { request: navigate }))!.text()).toBe("cached");

    const empty = loadShell({});
    expect((await empty.dispatch("fetch", { request: navigate }))!.type).toBe("error");
  });

  it("answers files from the cache first and stores only whole same-origin answers", async () => {
    const shell = loadShell(
      { "/assets/new.js": ok("new"), "/assets/missing.js": () => new Response("", { status: 404 }) },
      { "Ombrix-v2": { "/assets/old.js": "old" } },
    );
    expect(await (await shell.dispatch("fetch", { request: shell.request("/assets/old.js") }))!.text()).toBe("old");
    expect(shell.fetch).not.toHaveBeenCalled();

    expect(await (await shell.dispatch("fetch", { request: shell.request("/assets/new.js") }))!.text()).toBe("new");
    expect((await shell.dispatch("fetch", { request: shell.request("/assets/missing.js") }))!.status).toBe(404);
    expect((await shell.dispatch("fetch", { request: shell.request("/assets/offline.js") }))!.type).toBe("error");
    expect(shell.stored("Ombrix-v2").sort()).toEqual(["/assets/new.js", "/assets/old.js"]);
  });
});

describe("offline shell notification click", () => {
  it("closes the notification, tells the first window and brings it to the front", async () => {
    const shell = loadShell({});
    shell.windows.push({ postMessage: vi.fn(), focus: vi.fn(async () => {}) });
    shell.windows.push({ postMessage: vi.fn(), focus: vi.fn(async () => {}) });
    const close = vi.fn();
    await shell.dispatch("notificationclick", { notification: { close, data: null } });
    expect(close).toHaveBeenCalledOnce();
    expect(shell.scope.clients.matchAll).toHaveBeenCalledWith({ type: "window", includeUncontrolled: true });
    expect(shell.windows[0]!.postMessage).toHaveBeenCalledWith({ type: "notification-click", data: {} });
    expect(shell.windows[0]!.focus).toHaveBeenCalledOnce();
    expect(shell.windows[1]!.focus).not.toHaveBeenCalled();
    expect(shell.scope.clients.openWindow).not.toHaveBeenCalled();
  });

  it("opens the start page when no window is open", async () => {
    const shell = loadShell({});
    await shell.dispatch("notificationclick", { notification: { close: vi.fn(), data: { chatId: "c1" } } });
    expect(shell.scope.clients.openWindow).toHaveBeenCalledWith("/");
  });
});
