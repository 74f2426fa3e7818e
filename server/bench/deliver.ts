// Delivery benchmark (not a test): starts a real server process on loopback, connects 200 realtime
// clients, sends messages through the REST interface and prints messages per second and the time from
// send until every member's client has received the message (p50 / p99).
//
//   npm run bench -w server
// Load settings: BENCH_CLIENTS (200), BENCH_GROUP_SIZE (10), BENCH_MESSAGES per client in the throughput
// run (10), BENCH_RATE messages/s (100) and BENCH_PACED messages (1000) in the latency run.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { io, type Socket } from "socket.io-client";

const CLIENTS = Number(process.env.BENCH_CLIENTS ?? 200);
const GROUP_SIZE = Number(process.env.BENCH_GROUP_SIZE ?? 10);
const MESSAGES_PER_CLIENT = Number(process.env.BENCH_MESSAGES ?? 10);

interface Client {
  id: string;
  token: string;
  socket: Socket;
}

const freePort = () =>
  new Promise<number>((resolve) => {
    const probe = createServer().listen(0, "127.0.0.1", () => {
      const address = probe.address();
      probe.close(() => resolve(typeof address === "object" && address ? address.port : 0));
    });
  });

async function json<T>(base: string, path: string, body?: unknown, token?: string): Promise<T> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["content-type"] = "application/json";
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(`${base}${path}`, { method: body === undefined ? "GET" : "POST", headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const parsed = (await res.json()) as T;
  if (!res.ok) throw new Error(`${path}: ${res.status} ${JSON.stringify(parsed)}`);
  return parsed;
}

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

function report(label: string, latencies: number[], lost: number): void {
  const sorted = [...latencies].sort((a, b) => a - b);
  console.log(`${label}: p50 ${percentile(sorted, 50).toFixed(1)} ms, p99 ${percentile(sorted, 99).toFixed(1)} ms (${sorted.length} messages)`);
  if (lost > 0) console.log(`  undelivered: ${lost} messages did not reach every member within 30 s`);
}

async function main(): Promise<void> {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const origin = `http://127.0.0.1:${port}`;
  const base = `${origin}/api`;
  const server = spawn(process.execPath, [...(process.env.BENCH_NODE_ARGS?.split(" ").filter(Boolean) ?? []), "--import", "tsx", "src/main.ts"], {
    cwd: fileURLToPath(new URL("..", import.meta.url)),
    env: {
      ...process.env,
      NODE_ENV: "development",
      OMBRIX_PORT: String(port),
      OMBRIX_DATA_DIR: dataDir,
      OMBRIX_ARGON2_MEMORY_KIB: "64",
      OMBRIX_ARGON2_TIME_COST: "1",
    },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const stop = () => {
    server.kill("SIGTERM");
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`${base}/health`)).ok) break;
      } catch {
        if (i > 150) throw new Error("server did not start");
      }
      await new Promise((r) => setTimeout(r, 100));
    }

    process.stdout.write(`Registering and connecting ${CLIENTS} clients… `);
    const clients: Client[] = [];
    for (let i = 0; i < CLIENTS; i++) {
      const email = `bench${i}@example.test`;
      await json(base, "/auth/register", { email, username: `bench_${i}`, displayName: `Bench ${i}`, password: "bench password 1" });
      const outbox = await json<{ mails: { code: string | null }[] }>(base, `/dev/outbox?to=${email}`);
      const auth = await json<{ accessToken: string; user: { id: string } }>(base, "/auth/register/confirm", { email, code: outbox.mails.at(-1)?.code, platform: "windows" });
      clients.push({ id: auth.user.id, token: auth.accessToken, socket: undefined as unknown as Socket });
    }
    const groups: { chatId: string; members: Client[] }[] = [];
    for (let g = 0; g * GROUP_SIZE < CLIENTS; g++) {
      const members = clients.slice(g * GROUP_SIZE, (g + 1) * GROUP_SIZE);
      const [head, ...rest] = members;
      if (!head) continue;
      const chat = await json<{ id: string }>(base, "/chats/group", { title: `Bench ${g}`, memberIds: rest.map((m) => m.id) }, head.token);
      groups.push({ chatId: chat.id, members });
    }

    // clientId → send time, member deliveries still missing, and where to record the full-delivery time.
    const pending = new Map<string, { sentAt: number; missing: number; arrived: number[] }>();
    let deliveries = 0;
    await Promise.all(
      clients.map(
        (client) =>
          new Promise<void>((resolve, reject) => {
            const socket = io(origin, { auth: { token: client.token }, transports: ["websocket"], reconnection: false, forceNew: true });
            socket.on("message:new", (event: { message: { clientId: string } }) => {
              const entry = pending.get(event.message.clientId);
              if (!entry) return;
              deliveries += 1;
              entry.missing -= 1;
              if (entry.missing === 0) {
                entry.arrived.push(performance.now() - entry.sentAt);
                pending.delete(event.message.clientId);
              }
            });
            socket.once("ready", () => resolve());
            socket.once("connect_error", reject);
            client.socket = socket;
          }),
      ),
    );
    console.log("done.");

    const membersOf = new Map<Client, { chatId: string; size: number }>();
    for (const group of groups) for (const m of group.members) membersOf.set(m, { chatId: group.chatId, size: group.members.length });
    let sequence = 0;
    /** Sends one message and resolves with [HTTP answer ms]; delivery to every member is recorded in `arrived`. */
    const sendOne = async (sender: Client, arrived: number[]) => {
      const group = membersOf.get(sender);
      if (!group) return 0;
      const clientId = `bench-${(sequence += 1)}-${sender.id}`;
      const sentAt = performance.now();
      pending.set(clientId, { sentAt, missing: group.size, arrived });
      await json(base, `/chats/${group.chatId}/messages`, { clientId, text: `message ${sequence}` }, sender.token);
      return performance.now() - sentAt;
    };
    const waitDelivered = async () => {
      const deadline = Date.now() + 30_000;
      while (pending.size > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const lost = pending.size;
      pending.clear();
      return lost;
    };

    // 1. Throughput: every client sends its messages one after another, all clients at once.
    const total = clients.length * MESSAGES_PER_CLIENT;
    console.log(`Throughput: ${clients.length} senders × ${MESSAGES_PER_CLIENT} messages at once, groups of ${GROUP_SIZE} members…`);
    const saturated: number[] = [];
    deliveries = 0;
    const started = performance.now();
    await Promise.all(clients.map(async (sender) => {
      for (let k = 0; k < MESSAGES_PER_CLIENT; k++) await sendOne(sender, saturated);
    }));
    const sentIn = (performance.now() - started) / 1000;
    const lostSaturated = await waitDelivered();
    const deliveredIn = (performance.now() - started) / 1000;
    console.log(`  sent:       ${total} messages in ${sentIn.toFixed(2)} s = ${(total / sentIn).toFixed(0)} messages/s`);
    console.log(`  delivered:  ${deliveries} member deliveries in ${deliveredIn.toFixed(2)} s = ${(deliveries / deliveredIn).toFixed(0)} deliveries/s`);
    report("  send → every member (saturated, includes queueing)", saturated, lostSaturated);

    // 2. Latency at a steady rate below saturation: messages leave on a clock, not when the previous returns.
    const rate = Number(process.env.BENCH_RATE ?? 100);
    const count = Number(process.env.BENCH_PACED ?? 1000);
    console.log(`Latency: ${count} messages at ${rate} messages/s from rotating senders…`);
    const paced: number[] = [];
    const answers: Promise<number>[] = [];
    const t0 = performance.now();
    for (let i = 0; i < count; i++) {
      const due = t0 + (i * 1000) / rate;
      const wait = due - performance.now();
      if (wait > 1) await new Promise((r) => setTimeout(r, wait));
      const sender = clients[(i * 7) % clients.length];
      if (sender) answers.push(sendOne(sender, paced));
    }
    const answered = (await Promise.all(answers)).sort((a, b) => a - b);
    const lostPaced = await waitDelivered();
    report("  send → every member", paced, lostPaced);
    console.log(`  send → HTTP answer:   p50 ${percentile(answered, 50).toFixed(1)} ms, p99 ${percentile(answered, 99).toFixed(1)} ms`);
    for (const client of clients) client.socket.close();
  } finally {
    stop();
  }
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
