// Backups of a data folder while the server runs, their checks, and restoring one into a new folder.
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, statSync } from "node:fs";
import { copyFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { databaseFile, openMaintenance, type FileRecord } from "../storage/index.ts";
import { storedPath } from "../files/disk.ts";

/** The folder of stored files that goes with a backup file. */
export const backupFilesDir = (backup: string) => `${backup}.files`;

/** What is wrong with each record's file (missing, or another size than recorded). */
function fileProblems(records: readonly FileRecord[], pathOf: (key: string) => string | null): string[] {
  const problems: string[] = [];
  for (const record of records) {
    const path = pathOf(record.storage_key);
    if (!path) {
      problems.push(`file record ${record.storage_key} has a malformed key`);
      continue;
    }
    const size = existsSync(path) ? statSync(path).size : null;
    if (size === null) problems.push(`file ${record.storage_key} is missing`);
    else if (size !== record.size) problems.push(`file ${record.storage_key} has ${size} bytes, its record says ${record.size}`);
  }
  return problems;
}

/** The database's integrity and every recorded file against its record: the list of problems, empty when sound. */
function check(database: string, pathOf: (key: string) => string | null): string[] {
  const db = openMaintenance(database);
  try {
    const broken = db.integrityProblems().map((p) => `database: ${p}`);
    // Records of a damaged database are not worth comparing.
    return broken.length > 0 ? broken : fileProblems(db.fileRecords(), pathOf);
  } finally {
    db.close();
  }
}

/** A key's file beside a backup; a malformed key (which could name another path) has none. */
const backupPathOf = (backup: string) => (key: string) => (storedPath(".", key) ? join(backupFilesDir(backup), key) : null);

export function verifyDataDir(dataDir: string): string[] {
  return check(databaseFile(dataDir), (key) => storedPath(dataDir, key));
}

export function verifyBackup(backup: string): string[] {
  return check(backup, backupPathOf(backup));
}

/**
 * Takes a consistent copy of the database while the server keeps writing, then copies the files its
 * records name (from that copy, so they match it) into the folder beside it. Returns the number of files.
 */
export async function backupDataDir(dataDir: string, target: string): Promise<number> {
  const backup = resolve(target);
  const filesDir = backupFilesDir(backup);
  if (existsSync(backup) || existsSync(filesDir)) throw new Error(`${backup} or ${filesDir} already exists; choose a new name`);
  mkdirSync(dirname(backup), { recursive: true });
  const partial = `${backup}.partial`;
  rmSync(partial, { force: true });
  const live = openMaintenance(databaseFile(dataDir));
  try {
    await live.backup(partial);
  } finally {
    live.close();
  }
  const copy = openMaintenance(partial);
  const records = copy.fileRecords();
  copy.close();
  mkdirSync(filesDir);
  const gone: string[] = [];
  for (const { storage_key: key } of records) {
    const from = storedPath(dataDir, key);
    if (!from) continue;
    try {
      await copyFile(from, join(filesDir, key));
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "ENOENT") throw error;
      gone.push(key);
    }
  }
  if (gone.length > 0) {
    // Deleted by the server after the database was copied: the copy would name files it does not have.
    rmSync(partial, { force: true });
    rmSync(filesDir, { recursive: true, force: true });
    throw new Error(`${gone.length} file(s) were deleted while the backup was taken; run it again`);
  }
  renameSync(partial, backup);
  return records.length;
}

/** Restores a checked backup into a data folder that is new or empty; the server must not be using it. */
export async function restoreInto(source: string, dataDir: string): Promise<number> {
  const backup = resolve(source);
  if (!existsSync(backup)) throw new Error(`backup ${backup} does not exist`);
  if (existsSync(dataDir) && readdirSync(dataDir).length > 0) throw new Error(`data folder ${dataDir} is not empty; restore into a new or empty folder`);
  const problems = verifyBackup(backup);
  if (problems.length > 0) throw new Error(`backup ${backup} is not sound:\n  ${problems.join("\n  ")}`);
  const db = openMaintenance(backup);
  const records = db.fileRecords();
  db.close();
  mkdirSync(join(dataDir, "files"), { recursive: true });
  for (const { storage_key: key } of records) await copyFile(join(backupFilesDir(backup), key), storedPath(dataDir, key)!);
  // The database last, and by rename: a folder without it is plainly not restored.
  const partial = `${databaseFile(dataDir)}.partial`;
  await copyFile(backup, partial);
  renameSync(partial, databaseFile(dataDir));
  return records.length;
}
