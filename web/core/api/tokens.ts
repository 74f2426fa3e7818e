/** The access token lives only in memory; it is never written to any storage. */
let token: string | null = null;

export const accessToken = {
  get: (): string | null => token,
  set: (value: string | null): void => {
    token = value || null;
  },
};

let sessionExpiredHandler: (() => void) | null = null;

export function setSessionExpiredHandler(handler: (() => void) | null): void {
  sessionExpiredHandler = handler;
}

export function runSessionExpiredHandler(): void {
  sessionExpiredHandler?.();
}
