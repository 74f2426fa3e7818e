// The delivery workload shared by the delivery benchmarks: realtime clients that time every message
// until all of its group has it, a paced run (latency and CPU per message) and a saturated one.
import { io, type Socket } from "socket.io-client";
import { cpuMs, json, percentile, sleep, type Member } from "./harness.ts";

const RATE = Number(process.env.BENCH_RATE ?? 100);
const MESSAGES_PER_CLIENT = Number(process.env.BENCH_MESSAGES ?? 5);

export interface Target {
  name: string;
  /** Where clients connect. */
  origin: string;
  /** Where messages are sent (the same, unless a load balancer spreads them). */
  sendTo?: () => string;
  /** The processes whose CPU time counts. */
  pids: () => number[];
  sockets: Socket[];
}

export interface RunResult {
  p50: number;
  p99: number;
  cpuMsPerMessage: number;
  throughput: number;
  lost: number;
}

// clientId → send time, member deliveries still missing, and where to record the full-delivery time.
const pending = new Map<string, { sentAt: number; missing: number; arrived: number[] }>();

export function connect(target: Target, tokens: string[]): Promise<void> {
  return Promise.all(
    tokens.map(
      (token) =>
        new Promise<void>((resolve, reject) => {
          const socket = io(target.origin, { auth: { token }, transports: ["websocket"], reconnection: false, forceNew: true });
          socket.on("message:new", (event: { message: { clientId: string } }) => {
            const entry = pending.get(event.message.clientId);
            if (!entry) return;
            entry.missing -= 1;
            if (entry.missing === 0) {
              entry.arrived.push(performance.now() - entry.sentAt);
              pending.delete(event.message.clientId);
            }
          });
          socket.once("ready", () => resolve());
          socket.once("connect_error", reject);
          target.sockets.push(socket);
        }),
    ),
  ).then(() => undefined);
}

let sequence = 0;

async function sendOne(target: Target, sender: Member, token: string, arrived: number[]): Promise<void> {
  const clientId = `bench-${(sequence += 1)}`;
  pending.set(clientId, { sentAt: performance.now(), missing: sender.groupSize, arrived });
  const body = { clientId, text: `message ${sequence} from ${sender.name}` };
  // A refused send (a database pool out of connections under overload) is repeated as clients repeat it,
  // by its clientId; one that never gets through counts as not delivered.
  for (let attempt = 1; ; attempt++) {
    try {
      await json(target.sendTo?.() ?? target.origin, `/api/chats/${sender.chatId}/messages`, body, token);
      return;
    } catch (error) {
      if (attempt === 5) {
        retried.failed += 1;
        return;
      }
      retried.count += 1;
      await sleep(100 * attempt);
    }
  }
}

/** Sends repeated after a refusal, and sends given up, since the start. */
export const retried = { count: 0, failed: 0 };

async function waitDelivered(): Promise<number> {
  const deadline = Date.now() + 30_000;
  while (pending.size > 0 && Date.now() < deadline) await sleep(5);
  const lost = pending.size;
  pending.clear();
  return lost;
}

export async function run(target: Target, members: Member[], tokens: string[], paced: number): Promise<RunResult> {
  const cpu = () => target.pids().reduce((sum, pid) => sum + cpuMs(pid), 0);
  // Paced: below saturation, so the figures are the cost of one message, not queueing.
  const latencies: number[] = [];
  const answers: Promise<void>[] = [];
  const cpu0 = cpu();
  const t0 = performance.now();
  for (let i = 0; i < paced; i++) {
    const wait = t0 + (i * 1000) / RATE - performance.now();
    if (wait > 1) await sleep(wait);
    const k = (i * 7) % members.length;
    const sender = members[k];
    if (sender) answers.push(sendOne(target, sender, tokens[k] ?? "", latencies));
  }
  await Promise.all(answers);
  let lost = await waitDelivered();
  const cpuMsPerMessage = (cpu() - cpu0) / paced;
  latencies.sort((a, b) => a - b);

  // Saturated: every client sends its messages one after another, all at once.
  const started = performance.now();
  await Promise.all(
    members.map(async (sender, k) => {
      for (let n = 0; n < MESSAGES_PER_CLIENT; n++) await sendOne(target, sender, tokens[k] ?? "", []);
    }),
  );
  lost += await waitDelivered();
  const throughput = (members.length * MESSAGES_PER_CLIENT) / ((performance.now() - started) / 1000);
  return { p50: percentile(latencies, 50), p99: percentile(latencies, 99), cpuMsPerMessage, throughput, lost };
}

export const fmt = (r: RunResult) =>
  `p50 ${r.p50.toFixed(2)} ms  p99 ${r.p99.toFixed(2)} ms  CPU ${r.cpuMsPerMessage.toFixed(3)} ms/msg  ${r.throughput.toFixed(0)} msg/s` +
  (r.lost > 0 ? `  (${r.lost} not delivered to every member)` : "");

