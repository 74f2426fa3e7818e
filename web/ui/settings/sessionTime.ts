const pad = (n: number) => String(n).padStart(2, "0");

/** Local date and time as "05.03.2025, 09:07:03"; an unreadable timestamp comes back unchanged. */
export function formatSessionTime(timestamp: string): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return timestamp;
  const day = `${pad(date.getDate())}.${pad(date.getMonth() + 1)}.${date.getFullYear()}`;
  const time = `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
  return `${day}, ${time}`;
}
