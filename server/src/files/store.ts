// Where uploaded files live. The folder below is the default, on a local disk or on a mount that every
// instance of a cluster shares (see the README for what the mount must guarantee).
import { createReadStream, createWriteStream, renameSync, rmSync, statSync } from "node:fs";
import type { Readable } from "node:stream";
import { pipeline } from "node:stream/promises";
import { agedFiles, copyStoredFile, partialPath, removeStoredFiles, storedPath, type AgedFile } from "./disk.ts";

export type { AgedFile } from "./disk.ts";

export interface StoredFile {
  size: number;
  read(): Readable;
}

export interface FileStore {
  /**
   * Streams `source` in under `key` and returns its size. The file shows under its key only once it is
   * complete and `accept` (called once the stream has ended) did not throw; otherwise nothing remains.
   */
  put(key: string, source: Readable, accept: () => void): Promise<number>;
  /** The file under `key`, or null when there is none. */
  open(key: string): Promise<StoredFile | null>;
  /** A copy under a new key, or null when the original is gone. */
  copy(key: string): Promise<string | null>;
  remove(keys: readonly string[]): void;
  /** Files untouched for a while, as candidates for removal when no record names them. */
  aged(now: number): AgedFile[];
  removeAged(file: AgedFile): void;
}

export function folderFileStore(dataDir: string): FileStore {
  return {
    async put(key, source, accept) {
      const path = storedPath(dataDir, key);
      const partial = partialPath(dataDir, key);
      if (!path || !partial) throw new Error("not a storage key");
      try {
        await pipeline(source, createWriteStream(partial, { mode: 0o600 }));
        accept();
        const size = statSync(partial).size;
        // The rename is what makes the file appear: readers never see a part of it.
        renameSync(partial, path);
        return size;
      } catch (error) {
        rmSync(partial, { force: true });
        throw error;
      }
    },
    async open(key) {
      const path = storedPath(dataDir, key);
      if (!path) return null;
      try {
        const size = statSync(path).size;
        return { size, read: () => createReadStream(path) };
      } catch {
        return null;
      }
    },
    copy: (key) => copyStoredFile(dataDir, key),
    remove: (keys) => removeStoredFiles(dataDir, keys),
    aged: (now) => agedFiles(dataDir, now),
    removeAged: (file) => rmSync(file.path, { force: true }),
  };
}
