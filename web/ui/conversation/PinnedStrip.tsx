import { Pin } from "lucide-react";
import type { Id } from "@ombrix/protocol";
import { usePinned } from "../../core/cache";
import { jumpToMessage } from "./messageJump";

/** The chat's pinned messages: the first one's text and how many there are; a click shows that message. */
export function PinnedStrip({ chatId }: { chatId: Id }) {
  const { data } = usePinned(chatId);
  const first = data?.[0];
  if (!first) return null;
  return (
    <button
      type="button"
      className="qz-pinned"
      aria-label={`Закреплённые сообщения: ${data.length}. Показать: ${first.text || "Вложение"}`}
      onClick={() => jumpToMessage(first)}
    >
      <Pin size={15} className="qz-pinned__icon" aria-hidden="true" />
      <span className="qz-pinned__text">{first.text || "Вложение"}</span>
      <span className="qz-pinned__count">{data.length} закрепл.</span>
    </button>
  );
}
