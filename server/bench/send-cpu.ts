// Send-path CPU benchmark (not a test): in one process, 10 members of a group send 3000 messages one after
// another through the HTTP handlers (no sockets, no network); prints the process's CPU time and the wall
// time per send. Steadier than the delivery benchmark on a busy machine, as it measures only this process.
//
//   npx tsx bench/send-cpu.ts                            # this checkout, no request log
//   npx tsx bench/send-cpu.ts . log                      # with the request log (to /dev/null)
//   npx tsx bench/send-cpu.ts /other/checkout/server     # another version (its src/app.ts and src/config.ts)
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { pino } from "pino";
import { inProcessServer } from "./in-process.ts";

const SENDS = 3000;
const serverDir = resolve(process.argv[2] ?? fileURLToPath(new URL("..", import.meta.url)));
const withLog = process.argv[3] === "log";

const { api, register, close } = await inProcessServer(
  serverDir,
  { OMBRIX_RATE_MESSAGES: "0" },
  withLog ? { logTo: pino.destination({ dest: "/dev/null", sync: false }) } : {},
);

const users: { id: string; token: string }[] = [];
for (let i = 0; i < 10; i += 1) users.push(await register(`member${i}`));
const group = await api("POST", "/chats/group", users[0]!.token, { title: "Bench group", memberIds: users.slice(1).map((u) => u.id) });
const send = (i: number, prefix: string) => api("POST", `/chats/${group.id}/messages`, users[i % 10]!.token, { clientId: `${prefix}-${i}`, text: "hello there" });
for (let i = 0; i < 300; i += 1) await send(i, "warm");
const cpuBefore = process.cpuUsage();
const start = performance.now();
for (let i = 0; i < SENDS; i += 1) await send(i, "measured");
const cpu = process.cpuUsage(cpuBefore);
console.log(
  `${serverDir}${withLog ? " (request log on)" : ""}: CPU ${((cpu.user + cpu.system) / SENDS).toFixed(0)} µs per send, ` +
    `wall ${(((performance.now() - start) * 1000) / SENDS).toFixed(0)} µs per send`,
);
await close();
