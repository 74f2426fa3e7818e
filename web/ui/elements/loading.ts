/**
 * Wraps a dynamic import so that it runs once and every caller shares it. A failed load is
 * forgotten, so the next call tries again.
 */
export function loadOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}

/**
 * Runs `task` when the browser is idle, or after at most `within` ms (after 200 ms where idle
 * callbacks do not exist). Returns the function that cancels it.
 */
export function whenIdle(task: () => void, within = 2000): () => void {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback(() => task(), { timeout: within });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(task, Math.min(within, 200));
  return () => clearTimeout(timer);
}
