// Loaded into a server process by the benchmarks (`node --expose-gc --import ./bench/probe.mjs …`):
// answers requests on the IPC channel. "cpu": the process's own CPU time (microseconds, all threads) and
// what keeps its event loop busy (timers, sockets); "memory": its memory after a full collection (asked
// apart, so that the collection never falls inside a CPU window). Plain JavaScript, so it needs no
// loader in front of the compiled server.
import process from "node:process";

if (process.send) {
  process.on("message", (request) => {
    if (request === "cpu") {
      const resources = {};
      for (const name of process.getActiveResourcesInfo()) resources[name] = (resources[name] ?? 0) + 1;
      process.send({ cpu: process.cpuUsage(), resources });
    } else if (request === "memory") {
      globalThis.gc?.();
      process.send({ memory: process.memoryUsage() });
    }
  });
  // The channel must not keep a stopping server alive.
  process.channel?.unref();
}
