import { useEffect, useState } from "react";

/** Follows `value` once it has stayed unchanged for `delayMs`; every change restarts the wait. */
export function debouncedValue<T>(value: T, delayMs = 300): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

/** The same hook under React's naming convention, for linters that look for the prefix. */
export const useDebouncedValue = debouncedValue;
