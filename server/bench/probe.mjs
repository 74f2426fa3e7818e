// Loaded into a server process by the benchmarks (`node --expose-gc --import ./bench/probe.mjs …`):
// answers requests on the IPC channel. "cpu": the process's own CPU time (microseconds, all threads) and
// what keeps its event loop busy (timers, sockets); "memory": its memory after a full collection (asked
// apart, so that the collection never falls inside a CPU window). Plain JavaScript, so it needs no
// loader in front of the compiled server. "profile", then "profile:<file>": a CPU profile of what ran
// between the two, written to that file.
import { writeFileSync } from "node:fs";
import { Session } from "node:inspector";
import process from "node:process";

let profiler = null;
const post = (method, params) =>
  new Promise((resolve, reject) => profiler.post(method, params, (error, result) => (error ? reject(error) : resolve(result))));

if (process.send) {
  process.on("message", (request) => {
    if (request === "cpu") {
      const resources = {};
      for (const name of process.getActiveResourcesInfo()) resources[name] = (resources[name] ?? 0) + 1;
      process.send({ cpu: process.cpuUsage(), resources });
    } else if (request === "profile") {
      profiler = new Session();
      profiler.connect();
      // A sample every 100 µs: an idle server is busy for a few milliseconds a second.
      void post("Profiler.enable")
        .then(() => post("Profiler.setSamplingInterval", { interval: 100 }))
        .then(() => post("Profiler.start"))
        .then(() => process.send({ profiling: true }));
    } else if (typeof request === "string" && request.startsWith("profile:")) {
      // "profile:<file>": stops the profile and writes it there, for DevTools or a summary.
      void post("Profiler.stop").then(({ profile }) => {
        writeFileSync(request.slice("profile:".length), JSON.stringify(profile));
        profiler.disconnect();
        profiler = null;
        process.send({ profiled: true });
      });
    } else if (request === "memory") {
      globalThis.gc?.();
      process.send({ memory: process.memoryUsage() });
    }
  });
  // The channel must not keep a stopping server alive.
  process.channel?.unref();
}
