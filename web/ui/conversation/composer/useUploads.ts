import { useCallback, useEffect, useRef, useState } from "react";
import { t } from "@lingui/core/macro";
import type { Attachment, Id } from "@ombrix/protocol";
import { uploadFile, type UploadHandle } from "../../../core/api";
import { appState, generateId } from "../../../core/store";
import { errorText } from "../../elements";

/** One file selection is cut to this many files. */
export const MAX_FILES_PER_SELECTION = 10;

export interface UploadEntry {
  localId: string;
  fileName: string;
  progress: number;
  error?: string;
}

/**
 * Uploads chosen files one after another with progress per file. Finished uploads become
 * attachments; failed ones stay as entries with their error until removed. Removing a running
 * entry cancels its transfer, and leaving the composer cancels every running one.
 */
export function useUploads(chatId: Id) {
  const [entries, setEntries] = useState<UploadEntry[]>([]);
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const running = useRef(new Map<string, UploadHandle>());

  useEffect(() => {
    const transfers = running.current;
    return () => {
      for (const handle of transfers.values()) handle.abort();
      transfers.clear();
    };
  }, []);

  const patch = (localId: string, change: Partial<UploadEntry>) =>
    setEntries((list) => list.map((entry) => (entry.localId === localId ? { ...entry, ...change } : entry)));

  const uploadOne = useCallback(
    async (file: File) => {
      const localId = generateId();
      setEntries((list) => [...list, { localId, fileName: file.name, progress: 0 }]);
      const handle = uploadFile(file, chatId, (progress) => patch(localId, { progress }));
      running.current.set(localId, handle);
      try {
        const { attachment } = await handle.promise;
        if (!running.current.has(localId)) return;
        setAttachments((list) => [...list, attachment]);
        setEntries((list) => list.filter((entry) => entry.localId !== localId));
      } catch (error) {
        // An entry the user removed was cancelled on purpose: nothing to report.
        if (!running.current.has(localId)) return;
        const text = errorText(error, t`Ошибка загрузки`);
        patch(localId, { error: text });
        appState().toast(text, undefined, "error");
      } finally {
        running.current.delete(localId);
      }
    },
    [chatId],
  );

  const addFiles = useCallback(
    async (files: readonly File[]) => {
      for (const file of files.slice(0, MAX_FILES_PER_SELECTION)) await uploadOne(file);
    },
    [uploadOne],
  );

  const removeEntry = useCallback((localId: string) => {
    const handle = running.current.get(localId);
    running.current.delete(localId);
    handle?.abort();
    setEntries((list) => list.filter((entry) => entry.localId !== localId));
  }, []);

  const removeAttachment = useCallback((id: Id) => setAttachments((list) => list.filter((item) => item.id !== id)), []);
  /** Takes the sent attachments out; ones that finished meanwhile stay for the next message. */
  const dropSent = useCallback(
    (sent: readonly Id[]) => setAttachments((list) => list.filter((item) => !sent.includes(item.id))),
    [],
  );

  const busy = entries.some((entry) => !entry.error && entry.progress < 100);
  return { entries, attachments, addFiles, removeEntry, removeAttachment, dropSent, busy };
}
