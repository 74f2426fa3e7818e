/** Starts the whole interface again from its boot screen, so every part picks up a new server address. */
export function restartInterface(): void {
  window.location.reload();
}
