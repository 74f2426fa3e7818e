// Delivery benchmark (not a test): starts a real server process on loopback, connects 200 realtime
// clients, sends messages through the REST interface and prints messages per second and the time from
// send until every member's client has received the message (p50 / p99).
//
//   npm run bench -w server            (BENCH_CLIENTS, BENCH_GROUP_SIZE, BENCH_MESSAGES to change the load)
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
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

async function main(): Promise<void> {
  const port = await freePort();
  const dataDir = mkdtempSync(join(tmpdir(), "ombrix-bench-"));
  const origin = `http://127.0.0.1:${port}`;
  const base = `${origin}/api`;
  const server = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: new URL("..", import.meta.url).pathname,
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

    // clientId → send time and the number of member deliveries still missing.
    const pending = new Map<string, { sentAt: number; missing: number }>();
    const latencies: number[] = [];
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
                latencies.push(performance.now() - entry.sentAt);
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

    const total = clients.length * MESSAGES_PER_CLIENT;
    console.log(`Sending ${total} messages: ${clients.length} senders × ${MESSAGES_PER_CLIENT}, groups of ${GROUP_SIZE} members…`);
    const started = performance.now();
    await Promise.all(
      groups.flatMap((group) =>
        group.members.map(async (sender, s) => {
          for (let k = 0; k < MESSAGES_PER_CLIENT; k++) {
            const clientId = `bench-${s}-${k}-${sender.id}`;
            pending.set(clientId, { sentAt: performance.now(), missing: group.members.length });
            await json(base, `/chats/${group.chatId}/messages`, { clientId, text: `message ${k} from ${s}` }, sender.token);
          }
        }),
      ),
    );
    const sentIn = performance.now() - started;
    const deadline = Date.now() + 30_000;
    while (pending.size > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    const deliveredIn = performance.now() - started;

    latencies.sort((a, b) => a - b);
    console.log(`sent:                ${total} messages in ${(sentIn / 1000).toFixed(2)} s = ${(total / (sentIn / 1000)).toFixed(0)} messages/s`);
    console.log(`delivered:           ${deliveries} member deliveries in ${(deliveredIn / 1000).toFixed(2)} s = ${(deliveries / (deliveredIn / 1000)).toFixed(0)} deliveries/s`);
    console.log(`send → every member: p50 ${percentile(latencies, 50).toFixed(1)} ms, p99 ${percentile(latencies, 99).toFixed(1)} ms (${latencies.length} messages)`);
    if (pending.size > 0) console.log(`undelivered:         ${pending.size} messages did not reach every member within 30 s`);
    for (const client of clients) client.socket.close();
  } finally {
    stop();
  }
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
