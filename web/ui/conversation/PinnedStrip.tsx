import { Pin } from "lucide-react";
import type { Id } from "@ombrix/protocol";
import { usePinned } from "../../core/cache";

/** The chat's pinned messages: the first one's text and how many there are. */
export function PinnedStrip({ chatId }: { chatId: Id }) {
  const { data } = usePinned(chatId);
  const first = data?.[0];
  if (!first) return null;
  return (
    <div className="qz-pinned" aria-label="Закреплённые сообщения">
      <Pin size={15} className="qz-pinned__icon" aria-hidden="true" />
      <span className="qz-pinned__text">{first.text || "Вложение"}</span>
      <span className="qz-pinned__count">{data.length} закрепл.</span>
    </div>
  );
}
