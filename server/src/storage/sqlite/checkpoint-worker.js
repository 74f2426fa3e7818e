// The checkpointer's thread (see checkpointer.ts). Plain JavaScript so that it runs the same from src/
// under a TypeScript loader, from dist/ after the build, and inside the test runner.
//
// While other connections keep committing it copies the log into the database every `activeMs`. A round
// that finds no new commit means the server went quiet: the log is then cut to nothing, and the thread
// sleeps until the log file changes again. After `lingerMs` of quiet it ends (the server starts a new one
// when writing resumes), so that an idle server does not keep a second JavaScript engine in memory.
import { watch } from "node:fs";
import { parentPort, workerData } from "node:worker_threads";
import Database from "better-sqlite3";

const { file, activeMs, lingerMs, softLimitPages } = workerData;
const db = new Database(file, { fileMustExist: true });
// Never wait for the server's own connection: a busy round is simply tried again.
db.pragma("busy_timeout = 0");

let round = null;
let leave = null;
let lastVersion = db.pragma("data_version", { simple: true });

function checkpoint(mode) {
  try {
    const [row] = db.pragma(`wal_checkpoint(${mode})`);
    return { busy: row.busy !== 0, log: row.log, done: row.checkpointed };
  } catch {
    // Locked by the server's own fallback checkpoint, or failing: the next round tries again.
    return { busy: true, log: -1, done: -1 };
  }
}

function runRound() {
  round = null;
  const version = db.pragma("data_version", { simple: true });
  if (version !== lastVersion) {
    lastVersion = version;
    // Still busy: copy what is committed. A log past the soft limit gets a few more rounds at once, as
    // the log starts over only when a commit finds every page of it copied.
    let result = checkpoint("PASSIVE");
    for (let extra = 0; extra < 8 && result.log > softLimitPages && result.done < result.log; extra++) result = checkpoint("PASSIVE");
    arm();
    return;
  }
  // Quiet since the last round: copy the rest and cut the file to nothing. This takes the write lock for
  // a moment, which is why it waits for a quiet round. A log already empty needs nothing.
  if (checkpoint("PASSIVE").log !== 0 && checkpoint("TRUNCATE").busy) {
    arm();
    return;
  }
  if (leave === null) leave = setTimeout(finish, lingerMs);
}

function arm() {
  if (leave !== null) clearTimeout(leave);
  leave = null;
  if (round === null) round = setTimeout(runRound, activeMs);
}

// The file exists: the server's connection has the database open in WAL mode.
const watcher = watch(`${file}-wal`, arm);
watcher.on("error", finish);

function finish() {
  watcher.close();
  db.close();
  process.exit(0);
}

parentPort.once("message", finish);
arm();
