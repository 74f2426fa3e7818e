import type { Message } from "@ombrix/protocol";
import { isPendingMessage } from "../../core/cache";
import { formatDayLabel, isSameDay } from "../format/format";

/**
 * The realtime copy of a sent message may arrive before the send's own answer; until that answer
 * settles the pending copy, the stored one stands for both, so the message never shows twice.
 */
export function hideDeliveredPending(messages: readonly Message[]): readonly Message[] {
  const pending = messages.filter(isPendingMessage);
  if (pending.length === 0) return messages;
  const delivered = new Set(messages.filter((m) => !isPendingMessage(m)).map((m) => m.clientId));
  return pending.some((m) => delivered.has(m.clientId)) ? messages.filter((m) => !isPendingMessage(m) || !delivered.has(m.clientId)) : messages;
}

export type ListRow =
  | { kind: "day"; key: string; label: string }
  | { kind: "message"; key: string; message: Message; showAuthor: boolean };

/**
 * The list's rows in display order: a day label before the first message of each local calendar
 * day, and the author shown where the sender changes or a day label stands before the message.
 */
export function buildListRows(messages: readonly Message[], dayLabel = formatDayLabel): ListRow[] {
  const rows: ListRow[] = [];
  let previous: Message | undefined;
  for (const message of messages) {
    const newDay = !previous || !isSameDay(previous.createdAt, message.createdAt);
    if (newDay) rows.push({ kind: "day", key: `day-${message.id}`, label: dayLabel(message.createdAt) });
    const showAuthor = newDay || previous!.senderId !== message.senderId;
    rows.push({ kind: "message", key: message.id, message, showAuthor });
    previous = message;
  }
  return rows;
}
