import { statSync, watch, type FSWatcher } from "node:fs";
import { Worker } from "node:worker_threads";
import type { Db } from "./database.ts";

/** Beyond this many log pages the main connection checkpoints by itself, should the worker fall behind. */
const FALLBACK_PAGES = 10_000;
/** A log that starts over keeps at most this much of its file (SQLite truncates it on the next commit). */
const LOG_SIZE_LIMIT_BYTES = 4 * 1024 * 1024;

export interface CheckpointerOptions {
  /** How often the log is copied while commits keep coming. */
  activeMs?: number;
  /** How long the worker stays after the log was cut, in case writing resumes. */
  lingerMs?: number;
  /** Slow look for a written log where file events do not arrive (network file systems). */
  safetyMs?: number;
}

export interface Checkpointer {
  stop(): Promise<void>;
}

/**
 * Moves write-ahead-log checkpoints off the event loop. A checkpoint writes pages back into the database
 * file and syncs it; done by the connection that commits (SQLite's default, every 1000 pages), it stalls
 * every request for the length of that sync, often tens of milliseconds on a busy disk. Here a worker
 * thread does it on its own connection, which takes no write lock, so commits never wait for a sync.
 *
 * Nothing runs while nobody writes: once writing stops the worker cuts the log to nothing and, after a
 * while, ends; a change of the log file starts it again.
 */
export function startCheckpointer(db: Db, options: CheckpointerOptions = {}): Checkpointer {
  db.pragma(`wal_autocheckpoint = ${FALLBACK_PAGES}`);
  db.pragma(`journal_size_limit = ${LOG_SIZE_LIMIT_BYTES}`);
  const log = `${db.name}-wal`;
  const workerData = {
    file: db.name,
    activeMs: options.activeMs ?? 500,
    lingerMs: options.lingerMs ?? 30_000,
    softLimitPages: Math.floor(LOG_SIZE_LIMIT_BYTES / 4096),
  };
  let worker: Worker | null = null;
  let watcher: FSWatcher | null = null;
  let stopping = false;
  // A worker that failed stays gone: the main connection's own checkpoints still bound the log.
  let failed = false;

  const logWritten = () => {
    try {
      return statSync(log).size > 0;
    } catch {
      return false;
    }
  };

  function wake(): void {
    if (stopping || failed || worker) return;
    watcher?.close();
    watcher = null;
    // Beside this module: src/ when run from the sources, dist/ in the build. Plain JavaScript, so the
    // main thread's loader hooks are left out.
    const started = new Worker(new URL("./checkpoint-worker.js", import.meta.url), { workerData, execArgv: [] });
    started.unref();
    started.on("error", () => {
      failed = true;
    });
    started.once("exit", (code) => {
      worker = null;
      if (code !== 0) failed = true;
      if (!stopping && !failed) sleep();
    });
    worker = started;
  }

  function sleep(): void {
    try {
      watcher = watch(log, wake);
      watcher.on("error", () => watcher?.close());
      watcher.unref();
    } catch {
      watcher = null;
    }
    // Written between the worker's last look and this watch: no event will tell.
    if (logWritten()) wake();
  }

  const safety = setInterval(() => {
    if (!worker && logWritten()) wake();
  }, options.safetyMs ?? 60_000);
  safety.unref();
  wake();

  return {
    async stop() {
      stopping = true;
      clearInterval(safety);
      watcher?.close();
      const running = worker;
      if (!running) return;
      const exited = new Promise<void>((resolve) => running.once("exit", () => resolve()));
      // Held until it has closed its connection, or the process could end first.
      running.ref();
      running.postMessage("stop");
      await exited;
    },
  };
}
