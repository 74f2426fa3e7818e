/**
 * The per-user key/value preference store of the page. Reads give null and writes do nothing when
 * the storage is unavailable or refuses (private mode, quota): preferences are never worth a crash.
 */
export const PREF_KEYS = {
  apiBase: "taluse.apiBase",
  theme: "taluse.theme",
  textScale: "taluse.textScale",
  sound: "taluse.sound",
  /** The interface language last used on this device: the sign-in screen speaks it. */
  language: "taluse.language",
  /** Set by a sign-out the server may not have seen; stops the boot from resuming that session. */
  signedOut: "taluse.signedOut",
  /** The interface's font list without the families this device does not have (ui/shell/fontList.ts). */
  fontList: "taluse.fontList",
} as const;

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readPreference(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writePreference(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Ignored on purpose.
  }
}

export function removePreference(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Ignored on purpose.
  }
}
