import { PREF_KEYS, readPreference, removePreference, writePreference } from "../store/preferences";

function normalise(address: string): string {
  return address.trim().replace(/\/+$/, "");
}

const DEFAULT_API_BASE = normalise(__DEFAULT_API_BASE__) || "/api";

function initialBase(): string {
  const stored = readPreference(PREF_KEYS.apiBase);
  const value = stored === null ? "" : normalise(stored);
  return value || DEFAULT_API_BASE;
}

let currentBase = initialBase();

export function getApiBase(): string {
  return currentBase;
}

export function getDefaultApiBase(): string {
  return DEFAULT_API_BASE;
}

export function setApiBase(address: string): void {
  currentBase = normalise(address) || DEFAULT_API_BASE;
  writePreference(PREF_KEYS.apiBase, currentBase);
}

export function resetApiBase(): void {
  removePreference(PREF_KEYS.apiBase);
  currentBase = DEFAULT_API_BASE;
}

function ownOrigin(): string {
  return typeof location === "undefined" ? "" : location.origin;
}

/** Origin of the realtime server: the base's origin when it is absolute, else the page's own. */
export function getSocketOrigin(): string {
  if (currentBase.startsWith("http")) {
    try {
      return new URL(currentBase).origin;
    } catch {
      return ownOrigin();
    }
  }
  return ownOrigin();
}

/** Turns a media address from the server into one the page can load. */
export function resolveMediaUrl(address: string): string {
  if (address.startsWith("http://") || address.startsWith("https://")) return address;
  const path = address.replace(/^\/+/, "");
  if (currentBase.startsWith("http")) return `${currentBase}/${path}`;
  return `/${path}`;
}
