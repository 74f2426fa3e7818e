// A long run of ordinary chat traffic against one signed-in client, printing its web process's
// memory as it goes. Five other people write about one message every two seconds across the
// user's chats, with typing signals before each; every ~20 messages one is reacted to or edited,
// every ~100 one carries a picture, and every few minutes the user opens another chat. The client
// is the desktop host (its automation build, driven through WebKitWebDriver) or Chromium with the
// web version, whose session resumes from its cookie without a click, as after a restart.
// Run through soak.sh (a private desktop session); the figures are printed, never asserted:
//   tsx soak.mjs <minutes> <ombrix-desktop-automation> <notification_double>
// with SOAK_CLIENT=desktop|chromium, SOAK_SOUND=on|off, SOAK_NOTIFY=on|off (the user's settings),
// SOAK_PICTURES=on|off, SOAK_TYPING=on|off (the traffic), SOAK_EVERY (minutes between samples).
import { cpSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "@playwright/test";
import { io } from "socket.io-client";
import {
  PASSWORD, ROOT, api, apiCall, createAccount, hostProcess, launch, signIn, start, startServices, stopServices,
  waitFor, waitForText, useTestServer,
} from "../tests/e2e/harness.mjs";
import { pngPicture } from "../../../web/e2e/conversation-helpers.ts";
import { launchChromium } from "./devtools.mjs";

const MINUTES = Number(process.argv[2] ?? 60);
const CLIENT = process.env.SOAK_CLIENT ?? "desktop";
const BINARY = CLIENT === "desktop" ? realpathSync(process.argv[3]) : null;
const NOTIFICATION_SERVICE = process.argv[4];
const SOUND = (process.env.SOAK_SOUND ?? "on") !== "off";
const NOTIFY = (process.env.SOAK_NOTIFY ?? "on") !== "off";
const PICTURES = (process.env.SOAK_PICTURES ?? "on") !== "off";
const TYPING = (process.env.SOAK_TYPING ?? "on") !== "off";
const EVERY_MIN = Number(process.env.SOAK_EVERY ?? 5);
const BREAKDOWN = process.env.SOAK_BREAKDOWN === "on";
const MESSAGE_MS = 2000;
const SWITCH_MIN = 4;
const BROWSER_ARGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run"];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Folders of this run, removed however it ends. */
const scratch = [];
const scratchDir = (prefix) => {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(dir);
  return dir;
};
const cleanUp = () => {
  stopServices();
  for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
};
const pick = (list) => list[Math.floor(Math.random() * list.length)];

// ---- The people and their chats, made through the server's own calls ----

/** A person writing through the API and a socket of their own (for typing signals). */
async function writer(displayName, { typing = true } = {}) {
  const account = await createAccount(displayName);
  const who = { ...account, socket: null };
  // Access tokens last a quarter of an hour; a long run signs in again.
  who.signedIn = async (request) => {
    for (let attempt = 0; ; attempt += 1) {
      try {
        return await request(who.token);
      } catch (error) {
        if (attempt > 0 || !/ 401:/.test(error.message)) throw error;
        who.token = (await apiCall("/auth/login", { identifier: who.username, password: PASSWORD, platform: "web" })).accessToken;
        if (who.socket) {
          who.socket.disconnect();
          who.socket = connect(who.token);
        }
      }
    }
  };
  who.call = (path, body, method) => who.signedIn((token) => apiCall(path, body, token, method));
  if (typing) who.socket = connect(who.token);
  return who;
}

function connect(token) {
  return io(new URL(api).origin, { path: "/socket.io/", transports: ["websocket"], auth: { token } });
}

async function sendText(who, chat, text) {
  const { message } = await who.call(`/chats/${chat.id}/messages`, { clientId: `soak-${Date.now()}-${Math.random().toString(36).slice(2)}`, text });
  return message;
}

async function sendPicture(who, chat, text) {
  const form = new FormData();
  form.append("file", new Blob([pngPicture(640, 400)], { type: "image/png" }), "picture.png");
  const { attachment } = await who.signedIn(async (token) => {
    const uploaded = await fetch(`${api}/files?chatId=${chat.id}`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
    if (!uploaded.ok) throw new Error(`upload answered ${uploaded.status}: ${await uploaded.text()}`);
    return uploaded.json();
  });
  const { message } = await who.call(`/chats/${chat.id}/messages`, {
    clientId: `soak-${Date.now()}-${Math.random().toString(36).slice(2)}`, text, attachmentIds: [attachment.id],
  });
  return message;
}

// ---- The client under test: the same few operations for both ----

function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const parent = readFileSync(`/proc/${name}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(name);
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const walk = (p) => (children.get(String(p)) ?? []).forEach((c) => (found.push(c), walk(c)));
  walk(pid);
  return found;
}

/**
 * Rss, Pss, Anonymous and the private pages (Uss) of a process in kB, from its smaps_rollup. Pss
 * splits shared library pages among every process mapping them, so other WebKit or Chromium
 * processes starting or ending on the machine move it; the private pages are this process's own.
 */
function memoryOf(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
  // CPU time so far (user + system, in clock ticks of 1/100 s): what releasing memory costs shows here.
  const ticks = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ").slice(11, 13).reduce((a, b) => a + Number(b), 0);
  return { pid, rss: field("Rss"), pss: field("Pss"), anon: field("Anonymous"), uss: field("Private_Clean") + field("Private_Dirty"), cpu: ticks / 100 };
}

/** The web process of the client: among the candidates, the one holding the page (the largest). */
function largest(pids) {
  const figures = pids.flatMap((pid) => {
    try {
      return [memoryOf(pid)];
    } catch {
      return [];
    }
  });
  return figures.sort((a, b) => b.pss - a.pss)[0] ?? null;
}

async function desktopClient(me) {
  // A desktop has a notification service; the test double takes the host's notifications.
  start(NOTIFICATION_SERVICE, [join(scratchDir("ombrix-soak-"), "notifications.jsonl")], {});
  const host = await launch(BINARY);
  await useTestServer(host);
  await signIn(host, me.email, true);
  await waitForText(host, "the main layout", "Выберите чат");
  const hostPid = hostProcess(BINARY);
  return {
    name: "desktop host (WebKitGTK)",
    run: (script, args = []) => host.executeScript(script, args),
    webProcess: () => largest(descendants(hostPid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProc");
      } catch {
        return false;
      }
    })),
    close: () => host.deleteSession().catch(() => {}),
  };
}

async function chromiumClient(me) {
  const base = new URL(api).origin;
  // Signed in once with "remember" in a driven browser, then Chromium starts again on its own and
  // the session resumes from the cookie: the page has seen no click, as a reader's restarted
  // browser has not. Russian, as the labels read below: Chromium here reports English.
  const signing = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: false, args: BROWSER_ARGS });
  const first = await signing.newContext({ viewport: { width: 1280, height: 800 }, locale: "ru-RU" });
  const form = await first.newPage();
  await form.goto(base);
  await form.getByLabel("E-mail или username").fill(me.username);
  await form.getByLabel("Пароль", { exact: true }).fill(PASSWORD);
  await form.getByRole("button", { name: "Войти" }).click();
  await form.getByText("Выберите чат").waitFor();
  const cookies = (await first.cookies()).filter((c) => c.expires !== -1);
  await signing.close();

  // No driver from here on (see devtools.mjs); evaluation through the protocol is no user gesture.
  const { browser, page: cdp } = await launchChromium(BROWSER_ARGS, scratchDir("ombrix-soak-chromium-"), "ru-RU,ru");
  await browser.send("Storage.setCookies", { cookies });
  const run = async (script, args = []) => {
    const { result, exceptionDetails } = await cdp.send("Runtime.evaluate", {
      expression: `(function () { ${script} }).apply(null, ${JSON.stringify(args)})`, returnByValue: true, awaitPromise: true,
    });
    if (exceptionDetails) throw new Error(`page script failed: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  await cdp.send("Page.navigate", { url: base });
  await waitFor("the main layout", () => run(`return document.body.innerText.includes("Выберите чат")`));
  return {
    name: "Chromium (web version)",
    run,
    // After a collection, so that the figure is what the page keeps, not what it has yet to free.
    heap: async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    },
    // Every node the engine holds, also those no longer in the document, and the listeners.
    counters: async () => {
      const { nodes, jsEventListeners } = await cdp.send("Memory.getDOMCounters");
      return `${nodes}/${jsEventListeners}`;
    },
    breakdown: BREAKDOWN ? async () => `${await allocatorsOf(browser)}\n   ${await heapGrowth(cdp)}` : null,
    webProcess: () => largest(descendants(process.pid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").includes("--type=renderer");
      } catch {
        return false;
      }
    })),
    close: async () => {
      await browser.send("Browser.close").catch(() => {});
      browser.close();
      cdp.close();
    },
  };
}

/**
 * Chromium's own account of the page's memory: a memory-infra dump through tracing, the largest
 * allocators of the renderer (Blink's garbage-collected heap, PartitionAlloc, V8, Skia, caches…) in MB.
 */
async function allocatorsOf(cdp) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on("Tracing.dataCollected", collect);
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    traceConfig: { includedCategories: ["disabled-by-default-memory-infra"], memoryDumpConfig: { triggers: [] } },
    transferMode: "ReportEvents",
  });
  await cdp.send("Tracing.requestMemoryDump", { deterministic: true, levelOfDetail: "detailed" });
  await cdp.send("Tracing.end");
  await complete;
  cdp.off("Tracing.dataCollected", collect);
  const renderer = events.find((e) => e.ph === "M" && e.name === "process_name" && e.args?.name === "Renderer")?.pid;
  const sizes = new Map();
  for (const event of events) {
    if (event.ph !== "v" || event.pid !== renderer) continue;
    for (const [name, dump] of Object.entries(event.args?.dumps?.allocators ?? {})) {
      const size = dump.attrs?.size?.value;
      if (size && (!name.includes("/") || /^(partition_alloc\/partitions|blink_gc|v8\/main\/heap|malloc)\/[^/]+$/.test(name))) {
        sizes.set(name, parseInt(size, 16) / 1048576);
      }
    }
  }
  return [...sizes].filter(([, mb]) => mb >= 0.5).sort((a, b) => b[1] - a[1]).map(([name, mb]) => `${name} ${mb.toFixed(1)}`).join(", ");
}

/** The page's heap by constructor: its detached DOM nodes, and what grew most since the last call. */
let lastCounts = new Map();
async function heapGrowth(cdp) {
  const chunks = [];
  const collect = ({ chunk }) => chunks.push(chunk);
  cdp.on("HeapProfiler.addHeapSnapshotChunk", collect);
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false, captureNumericValue: false });
  cdp.off("HeapProfiler.addHeapSnapshotChunk", collect);
  const { snapshot, nodes, strings } = JSON.parse(chunks.join(""));
  const fields = snapshot.meta.node_fields;
  const types = snapshot.meta.node_types[0];
  const [type, name, detached] = ["type", "name", "detachedness"].map((f) => fields.indexOf(f));
  const counts = new Map();
  let detachedNodes = 0;
  for (let i = 0; i < nodes.length; i += fields.length) {
    const kind = types[nodes[i + type]];
    if (kind !== "object" && kind !== "native") continue;
    if (detached >= 0 && nodes[i + detached] === 2) detachedNodes += 1;
    const key = strings[nodes[i + name]].slice(0, 60);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const grew = [...counts].map(([key, n]) => [key, n - (lastCounts.get(key) ?? 0)]).filter(([, d]) => d > 0)
    .sort((a, b) => b[1] - a[1]).slice(0, 10).map(([key, d]) => `${key} +${d}`).join(", ");
  lastCounts = counts;
  return `detached DOM nodes ${detachedNodes}; grew most: ${grew}`;
}

// Counts the page's audio contexts (made, closed, and each one's state) and the blob addresses it
// makes and revokes, from now on.
const COUNT_HELD = `
  if (window.__soakAudio) return;
  const blobs = { made: 0, revoked: 0 };
  window.__soakBlobs = blobs;
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (object) => { blobs.made += 1; return create(object); };
  URL.revokeObjectURL = (address) => { blobs.revoked += 1; return revoke(address); };
  const Original = window.AudioContext || window.webkitAudioContext;
  if (!Original) return;
  const count = { made: 0, closed: 0, contexts: [] };
  window.__soakAudio = count;
  window.AudioContext = class extends Original {
    constructor(options) { super(options); count.made += 1; count.contexts.push(new WeakRef(this)); }
    close() { count.closed += 1; return super.close(); }
  };`;

// What the page shows: DOM size, the texts of the messages drawn, its audio contexts and blob addresses.
const PAGE_STATE = `
  const texts = [...document.querySelectorAll(".qz-msg .qz-msg__text")].map((e) => e.textContent.trim());
  const audio = window.__soakAudio;
  const live = audio ? audio.contexts.map((r) => r.deref()).filter((c) => c && c.state !== "closed") : [];
  const blobs = window.__soakBlobs;
  return { nodes: document.getElementsByTagName("*").length, texts, blobs: blobs ? blobs.made - blobs.revoked : null,
    audio: audio ? { made: audio.made, live: live.length, suspended: live.filter((c) => c.state === "suspended").length } : null };`;

const OPEN_CHAT = `
  const handle = window.__ombrixAutomation;
  if (handle) { handle.store.getState().openChat(arguments[0]); return true; }
  const row = document.querySelector('.qz-chat-row[data-chat-id="' + arguments[0] + '"]');
  if (row) row.click();
  return Boolean(row);`;

// The chat list as the page's cache holds it: each chat's newest message.
const CACHED_LIST = `
  const handle = window.__ombrixAutomation;
  return handle ? handle.cachedChats().map((c) => ({ id: c.id, last: c.lastMessage ? c.lastMessage.id : null })) : null;`;

// ---- The run ----

/**
 * Missing and doubled messages: in the chat in view, every message the server holds from the
 * oldest one drawn to the newest must be drawn exactly once; in the chat list, every chat's
 * newest message must be the server's.
 */
async function check(client, me, chatInView, state) {
  const { items } = await me.call(`/chats/${chatInView.id}/messages?limit=100`);
  const stored = items.filter((m) => m.text).map((m) => m.text.trim());
  const drawn = new Map();
  for (const text of state.texts) drawn.set(text, (drawn.get(text) ?? 0) + 1);
  const doubled = [...drawn.values()].filter((n) => n > 1).length;
  const firstDrawn = stored.findIndex((text) => drawn.has(text));
  const missing = firstDrawn < 0 ? stored.length : stored.slice(firstDrawn).filter((text) => !drawn.has(text)).length;
  let listMissing = 0;
  const cached = await client.run(CACHED_LIST);
  if (cached) {
    const listed = await me.call("/chats");
    const byId = new Map(cached.map((c) => [c.id, c.last]));
    for (const chat of listed) if (byId.get(chat.id) !== (chat.lastMessage?.id ?? null)) listMissing += 1;
  }
  return { missing, doubled, listMissing };
}

const mb = (kb) => (kb / 1024).toFixed(1);

async function main() {
  if (CLIENT === "chromium") {
    // The web version is served from a copy, so that a build during the run cannot pull files from under the page.
    const served = scratchDir("ombrix-soak-web-");
    cpSync(join(ROOT, "web/dist"), served, { recursive: true });
    await startServices({ webDir: served });
  } else {
    await startServices();
  }
  const me = await writer("Читатель Тестов", { typing: false });
  const others = [];
  for (const name of ["Анна Петрова", "Борис Иванов", "Вера Смирнова", "Глеб Орлов", "Дина Козлова"]) others.push(await writer(name));
  const big = { ...(await others[0].call("/chats/group", { title: "Общий чат", memberIds: [me.id, ...others.slice(1).map((o) => o.id)] })), members: others };
  const small = { ...(await others[1].call("/chats/group", { title: "Проект", memberIds: [me.id, others[2].id, others[3].id] })), members: others.slice(1, 4) };
  const chats = [big, small];
  for (const other of others) chats.push({ ...(await other.call("/chats/direct", { userId: me.id })), members: [other] });
  for (let i = 1; i <= 30; i += 1) await sendText(pick(others), big, `история ${i}: ${"слово ".repeat(1 + (i % 12))}`);

  // The user's own settings, as the settings screen saves them; the page takes them at sign-in.
  await me.call("/users/me/settings", { notifySound: SOUND, notifyMessages: NOTIFY }, "PATCH");
  const client = CLIENT === "chromium" ? await chromiumClient(me) : await desktopClient(me);
  await client.run(COUNT_HELD);
  let inView = big;
  await waitFor("the group chat to open", () => client.run(OPEN_CHAT, [inView.id]));
  await waitFor("its history", async () => (await client.run(PAGE_STATE)).texts.length > 0);

  console.log(`== Soak: ${client.name}, sound ${SOUND ? "on" : "off"}, notifications ${NOTIFY ? "on" : "off"}, ${MINUTES} min, a message every ${MESSAGE_MS / 1000} s, a sample every ${EVERY_MIN} min`);
  console.log("minute | web RSS MB | PSS MB | anon MB | private MB | JS heap after GC MB | DOM nodes | held nodes/listeners | drawn | audio made/live/suspended | blob addresses | missing | doubled | list off | sent | web CPU s | load avg");
  const rows = [];
  const sample = async (minute, sent) => {
    await sleep(1500);  // the last message's events have arrived
    const state = await client.run(PAGE_STATE);
    const faults = await check(client, me, inView, state);
    const audio = state.audio ? `${state.audio.made}/${state.audio.live}/${state.audio.suspended}` : "-";
    const heap = client.heap ? mb((await client.heap()) / 1024) : "-";
    const held = client.counters ? await client.counters() : "-";
    const memory = client.webProcess();
    const row = { minute, ...memory, nodes: state.nodes, drawn: state.texts.length, audio, ...faults, sent };
    rows.push(row);
    console.log([minute, mb(row.rss), mb(row.pss), mb(row.anon), mb(row.uss), heap, row.nodes, held, row.drawn, audio, state.blobs ?? "-", row.missing, row.doubled,
      row.listMissing, sent, row.cpu.toFixed(0), loadavg().map((l) => l.toFixed(2)).join(" ")].join(" | "));
    if (client.breakdown) console.log(`   ${await client.breakdown()}`);
  };

  const start = Date.now();
  let nextSample = start;
  let nextSwitch = start + SWITCH_MIN * 60_000;
  const sent = [];
  let n = 0;
  let pending = Promise.resolve();
  while (Date.now() - start < MINUTES * 60_000) {
    const now = Date.now();
    if (now >= nextSample) {
      await pending;
      await sample(Math.round((now - start) / 60_000), n);
      nextSample += EVERY_MIN * 60_000;
    }
    if (now >= nextSwitch) {
      inView = chats[(chats.indexOf(inView) + 1) % chats.length];
      await client.run(OPEN_CHAT, [inView.id]);
      nextSwitch += SWITCH_MIN * 60_000;
    }
    n += 1;
    const chat = pick(chats);
    const from = pick(chat.members);
    const index = n;
    // Typed for a moment, sent, and the typing signal ends; the next tick does not wait for it.
    pending = (async () => {
      if (TYPING) from.socket.emit("typing:set", { chatId: chat.id, isTyping: true });
      await sleep(500);
      const text = `s${index} ${from.displayName}: ${"текст ".repeat(1 + (index % 20))}`;
      const message = PICTURES && index % 100 === 0 ? await sendPicture(from, chat, text) : await sendText(from, chat, text);
      if (TYPING) from.socket.emit("typing:set", { chatId: chat.id, isTyping: false });
      sent.push({ chat, from, message });
      if (index % 20 === 10) {
        const target = pick(sent.slice(-20));
        // Only a text message can be edited; a picture's is reacted to instead.
        if (index % 40 === 10 && !target.message.attachments?.length) {
          await target.from.call(`/messages/${target.message.id}`, { text: `${target.message.text} (правка ${index})` }, "PATCH");
        } else {
          await pick(target.chat.members).call(`/messages/${target.message.id}/reactions`, { emoji: pick(["👍", "🔥", "😂"]) });
        }
      }
    })().catch((error) => console.error(`message ${index}: ${error.message}`));
    await sleep(MESSAGE_MS);
  }
  await pending;
  await sample(MINUTES, n);

  const at = (minute) => rows.find((r) => r.minute === minute);
  const base = at(5) ?? rows[1] ?? rows[0];
  const last = rows.at(-1);
  const change = ((last.pss - base.pss) / base.pss) * 100;
  const ussChange = ((last.uss - base.uss) / base.uss) * 100;
  const faults = rows.reduce((sum, r) => sum + r.missing + r.doubled + r.listMissing, 0);
  console.log(`== PSS minute ${base.minute} → ${last.minute}: ${mb(base.pss)} → ${mb(last.pss)} MB (${change >= 0 ? "+" : ""}${change.toFixed(1)} %, ` +
    `${((last.pss - base.pss) / 1024 / Math.max(1, last.minute - base.minute)).toFixed(2)} MB/min); ` +
    `goal within 10 %: ${Math.abs(change) <= 10 ? "met" : "not met"}; private pages ${mb(base.uss)} → ${mb(last.uss)} MB ` +
    `(${ussChange >= 0 ? "+" : ""}${ussChange.toFixed(1)} %); missing or doubled: ${faults}`);
  for (const who of [me, ...others]) who.socket?.disconnect();
  await client.close();
}

// Interrupted, the run still takes its server, driver and browser down with it.
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    cleanUp();
    process.exit(130);
  });
}
try {
  await main();
} finally {
  cleanUp();
}
