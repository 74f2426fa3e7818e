import { createRequire } from "node:module";
import { Worker } from "node:worker_threads";
import type { Db } from "./database.ts";

// Runs in the worker (as plain JavaScript, so it needs no TypeScript loader there): its own connection
// copies the write-ahead log back into the database file now and then, and ends when told to.
const WORKER_SOURCE = `
const { parentPort, workerData } = require("node:worker_threads");
const Database = require(workerData.driver);
const db = new Database(workerData.file, { fileMustExist: true });
db.pragma("busy_timeout = 5000");
const checkpoint = () => {
  try {
    db.pragma("wal_checkpoint(PASSIVE)");
  } catch {
    // Busy or failing: the next round tries again, and the main connection's own limit still holds.
  }
};
const timer = setInterval(checkpoint, workerData.intervalMs);
parentPort.once("message", () => {
  clearInterval(timer);
  db.close();
  parentPort.close();
});
`;

/** Beyond this many log pages the main connection checkpoints by itself, should the worker fall behind. */
const FALLBACK_PAGES = 10_000;

export interface Checkpointer {
  stop(): Promise<void>;
}

/**
 * Moves write-ahead-log checkpoints off the event loop. A checkpoint writes pages back into the database
 * file and syncs it; done by the connection that commits (SQLite's default, every 1000 pages), it stalls
 * every request for the length of that sync, often tens of milliseconds on a busy disk. Here a worker
 * thread does it on its own connection, which takes no write lock, so commits never wait for a sync.
 */
export function startCheckpointer(db: Db, intervalMs = 500): Checkpointer {
  db.pragma(`wal_autocheckpoint = ${FALLBACK_PAGES}`);
  const worker = new Worker(WORKER_SOURCE, {
    eval: true,
    workerData: { driver: createRequire(import.meta.url).resolve("better-sqlite3"), file: db.name, intervalMs },
    // The loader hooks of the main thread are not needed for plain JavaScript.
    execArgv: [],
  });
  worker.unref();
  let failed = false;
  // Without the worker the main connection's own (later) checkpoints still keep the log bounded.
  worker.on("error", () => {
    failed = true;
  });
  return {
    async stop() {
      if (failed || worker.threadId < 0) return;
      const exited = new Promise<void>((resolve) => worker.once("exit", () => resolve()));
      // Held until it has closed its connection, or the process could end first.
      worker.ref();
      worker.postMessage("stop");
      await exited;
    },
  };
}
