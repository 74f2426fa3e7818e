const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

function randomBase36(length: number): string {
  let out = "";
  for (let i = 0; i < length; i += 1) out += BASE36[Math.floor(Math.random() * 36)];
  return out;
}

/** Client-chosen identifier (message clientId, upload key): a UUID v4 where the platform offers one. */
export function generateId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // Fall through to the time-based form.
  }
  return `${Date.now()}-${randomBase36(8)}`;
}

/** Short id of a toast; unique among the toasts shown at once. */
export function toastId(): string {
  return randomBase36(10);
}
