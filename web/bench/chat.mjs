// Chat benchmark: a 2,000-message chat made through the API, every page loaded in Chromium, then a
// scroll from the top to the bottom. Prints the time to show the chat, the time to load all pages,
// the longest frame and the frames over 50 ms, without and with 4× CPU throttling, with where the
// long frames fell and the JavaScript heap before and after the scroll.
// Run: npm run bench:chat -w web   (needs the web build: npm run build -w web)
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";

const HERE = fileURLToPath(new URL(".", import.meta.url));
const WEB = join(HERE, "..");
// Not 4190: fetch refuses that port (ManageSieve).
const PORT = Number(process.env.BENCH_PORT ?? 4129);
const ORIGIN = `http://127.0.0.1:${PORT}`;
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 2000);
const PASSWORD = "secret12345";
// BENCH_CPU=1 measures one throttling rate only (default "1,4").
const THROTTLES = (process.env.BENCH_CPU ?? "1,4").split(",").map(Number);
// BENCH_PAUSE=3000 waits that many ms between the last page loaded and the scroll, as a reader would.
const PAUSE = Number(process.env.BENCH_PAUSE ?? 0);
// BENCH_TRACE=/tmp/chat records a DevTools trace of each scroll (/tmp/chat-1x.json, /tmp/chat-4x.json).
const TRACE = process.env.BENCH_TRACE;
const TRACE_CATEGORIES = [
  "devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame",
  "toplevel", "v8", "v8.execute", "disabled-by-default-v8.gc", "blink", "blink_gc", "cc", "viz", "gpu",
  "benchmark", "input", "latencyInfo",
];

if (!existsSync(join(WEB, "dist", "index.html"))) {
  console.error("The web build is missing: run `npm run build -w web` first.");
  process.exit(1);
}

const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
const server = spawn("npx", ["tsx", "src/main.ts"], {
  cwd: join(WEB, "..", "server"),
  env: { ...process.env, OMBRIX_HOST: "127.0.0.1", OMBRIX_PORT: String(PORT), OMBRIX_DATA_DIR: dataDir,
    OMBRIX_WEB_DIR: join(WEB, "dist"), NODE_ENV: "development",
    // The history is written as fast as the API takes it; the per-user rate has its own tests.
    OMBRIX_RATE_MESSAGES: "0" },
  stdio: ["ignore", "ignore", "inherit"],
  // Its own process group, so the server under npx goes with it at the end.
  detached: true,
});
const stopServer = () => {
  try {
    process.kill(-server.pid, "SIGTERM");
  } catch { /* already gone */ }
};

async function call(path, { method = "GET", token, body } = {}) {
  const res = await fetch(`${ORIGIN}/api${path}`, {
    method,
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return res.json();
}

async function waitForServer() {
  let last = "no answer";
  for (let i = 0; i < 480; i += 1) {
    try {
      const res = await fetch(`${ORIGIN}/api/health`);
      if (res.ok) return;
      last = `status ${res.status}`;
    } catch (error) {
      last = String(error?.cause?.message ?? error);
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  throw new Error(`the server on ${ORIGIN} did not start (${last}); try another BENCH_PORT`);
}

async function account(name, displayName) {
  const username = `${name}_${Date.now().toString(36)}`;
  const email = `${username}@example.com`;
  await call("/auth/register", { method: "POST", body: { email, username, displayName, password: PASSWORD, platform: "web" } });
  const { mails } = await call(`/dev/outbox?to=${encodeURIComponent(email)}`);
  const code = mails.filter((m) => m.code).at(-1).code;
  const auth = await call("/auth/register/confirm", { method: "POST", body: { email, code, platform: "web" } });
  return { username, id: auth.user.id, token: auth.accessToken };
}

const SAMPLES = [
  "Привет! Как дела?",
  "Посмотри, пожалуйста, документ к завтрашней встрече: там три пункта, которые надо обсудить до обеда.",
  "Ок 👍",
  "Ссылка на макет: https://example.com/design/v2?page=3 — правки внесу вечером.",
  "Длинное сообщение, чтобы строки переносились: ".repeat(6),
];

async function makeChat(anna, boris) {
  const chat = await call("/chats/direct", { method: "POST", token: anna.token, body: { userId: boris.id } });
  const people = [anna, boris];
  let next = 0;
  const worker = async () => {
    while (next < MESSAGES) {
      const i = next++;
      const from = people[i % 3 === 0 ? 0 : 1];
      await call(`/chats/${chat.id}/messages`, {
        method: "POST", token: from.token,
        body: { clientId: `bench-${i}-${Math.random().toString(36).slice(2)}`, text: `${i + 1}. ${SAMPLES[i % SAMPLES.length]}` },
      });
    }
  };
  await Promise.all(Array.from({ length: 4 }, worker));
  return chat;
}

/** The page's composited layers, counted after the scroll so that watching them costs the scroll nothing. */
async function countLayers(page, cdp) {
  const tree = new Promise((resolve) => cdp.once("LayerTree.layerTreeDidChange", (event) => resolve(event.layers ?? [])));
  await cdp.send("LayerTree.enable");
  // A still page sends no new tree: a pixel of scroll makes one.
  await page.evaluate(() => (document.querySelector(".qz-conv__list").scrollTop -= 1));
  const layers = await Promise.race([tree, new Promise((resolve) => setTimeout(() => resolve(null), 5000))]);
  await cdp.send("LayerTree.disable");
  return layers ? layers.length : "unknown";
}

/** Opens the chat, loads every page, scrolls top to bottom; returns the figures. */
async function measure(browser, anna, chat, throttle) {
  // Russian, as the labels the script reads: Chromium here reports English and would turn the page English.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "ru-RU" });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await page.goto(ORIGIN);
  await page.getByLabel("E-mail или username").fill(anna.username);
  await page.getByLabel("Пароль", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Войти" }).click();
  await page.getByText("Выберите чат").waitFor();
  await page.waitForFunction(() => "__ombrixAutomation" in window);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });

  // From the request to open the chat to the newest message on screen.
  const timeToShow = await page.evaluate(({ text, id }) => {
    const start = performance.now();
    window.__ombrixAutomation.store.getState().openChat(id);
    return new Promise((resolve) => {
      // The last one written, drawn among the newest: four writers may have landed it a little early.
      const check = () => {
        const newest = [...document.querySelectorAll(".qz-msg__text")].slice(-8);
        if (newest.some((el) => el.textContent?.startsWith(text))) resolve(performance.now() - start);
        else requestAnimationFrame(check);
      };
      check();
    });
  }, { text: `${MESSAGES}. `, id: chat.id });

  console.error(`  CPU ${throttle}×: chat shown; loading every page…`);
  const loadStart = Date.now();
  const older = page.getByRole("button", { name: "Показать более ранние" });
  while (await older.count()) {
    const before = await page.locator(".qz-msg").count();
    await older.click();
    await page.waitForFunction((n) => document.querySelectorAll(".qz-msg").length > n, before);
  }
  const loadAll = Date.now() - loadStart;
  const drawn = await page.locator(".qz-msg").count();
  console.error(`  CPU ${throttle}×: ${drawn} messages drawn; scrolling…`);

  if (PAUSE) await page.waitForTimeout(PAUSE);
  // What the garbage collector will have to go through: the loading leaves much behind.
  const heapBefore = await cdp.send("Runtime.getHeapUsage");
  if (TRACE) await browser.startTracing(page, { path: `${TRACE}-${throttle}x.json`, categories: TRACE_CATEGORIES });
  const frames = await page.evaluate(async () => {
    const list = document.querySelector(".qz-conv__list");
    list.scrollTop = 0;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const deltas = [];
    return new Promise((resolve, reject) => {
      let last = performance.now();
      let stuck = 0;
      const step = (now) => {
        deltas.push(now - last);
        last = now;
        if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) return resolve(deltas);
        if (deltas.length > 1 && list.scrollTop === list.__lastTop && ++stuck > 60) {
          return reject(new Error(`the scroll stopped at ${list.scrollTop} of ${list.scrollHeight}`));
        }
        list.__lastTop = list.scrollTop;
        // A wheel step over the list, as a mouse gives: the page hears the wheel, then the list moves.
        list.dispatchEvent(new WheelEvent("wheel", { deltaY: 120, bubbles: true }));
        list.scrollTop += 120;
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  });
  if (TRACE) await browser.stopTracing();
  const over50 = frames.map((d, i) => [i, Math.round(d)]).filter(([, d]) => d > 50);
  console.error(`  frames over 50 ms (index, duration): ${over50.map(([i, d]) => `#${i} ${d} ms`).join(", ")}`);
  const heapAfter = await cdp.send("Runtime.getHeapUsage");
  const mb = (heap) => `${(heap.usedSize / 1e6).toFixed(1)} MB used of ${(heap.totalSize / 1e6).toFixed(1)}`;
  console.error(`  JavaScript heap before the scroll ${mb(heapBefore)}, after it ${mb(heapAfter)}`);
  const layers = await countLayers(page, cdp);
  await context.close();
  return {
    throttle,
    timeToShow: Math.round(timeToShow),
    loadAll,
    drawn,
    frames: frames.length,
    longest: Math.round(Math.max(...frames)),
    over50: over50.length,
    layers,
  };
}

try {
  console.log(`Starting the server on ${ORIGIN}…`);
  await waitForServer();
  const anna = await account("bench_a", "Анна Бенч");
  const boris = await account("bench_b", "Борис Бенч");
  console.log(`Creating ${MESSAGES} messages through the API…`);
  const made = Date.now();
  const chat = await makeChat(anna, boris);
  console.log(`  done in ${((Date.now() - made) / 1000).toFixed(1)} s`);
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    for (const throttle of THROTTLES) {
      const r = await measure(browser, anna, chat, throttle);
      const load = loadavg().map((n) => n.toFixed(2)).join(" ");
      console.log(
        `CPU ${r.throttle}×: chat shown in ${r.timeToShow} ms; all ${r.drawn} messages loaded in ${r.loadAll} ms; ` +
          `scroll top→bottom ${r.frames} frames, longest ${r.longest} ms, ${r.over50} over 50 ms ` +
          `(${((100 * r.over50) / r.frames).toFixed(1)} %); ${r.layers} composited layers; load ${load}`,
      );
    }
  } finally {
    await browser.close();
  }
} finally {
  stopServer();
  rmSync(dataDir, { recursive: true, force: true });
}
