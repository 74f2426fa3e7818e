import { useLingui } from "@lingui/react/macro";
import { Pin } from "lucide-react";
import type { Id } from "@ombrix/protocol";
import { usePinned } from "../../core/cache";

/** The chat's pinned messages: the first one's text and how many there are. */
export function PinnedStrip({ chatId }: { chatId: Id }) {
  const { t } = useLingui();
  const { data } = usePinned(chatId);
  const first = data?.[0];
  if (!first) return null;
  const count = data.length;
  return (
    <div className="qz-pinned" aria-label={t`Закреплённые сообщения`}>
      <Pin size={15} className="qz-pinned__icon" aria-hidden="true" />
      <span className="qz-pinned__text">{first.text || t`Вложение`}</span>
      <span className="qz-pinned__count">{t`${count} закрепл.`}</span>
    </div>
  );
}
