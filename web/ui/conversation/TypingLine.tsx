import { useLingui } from "../../core/i18n/runtime";
import type { Id } from "@ombrix/protocol";
import { typingText } from "./typing";
import { useFreshTyping } from "./useFreshTyping";

/** Who is typing in the chat, with three bouncing dots; nothing while nobody is. */
export function TypingLine({ chatId }: { chatId: Id }) {
  // Redraws in the new language when it changes.
  useLingui();
  const fresh = useFreshTyping(chatId);
  if (fresh.length === 0) return null;
  return (
    <span className="qz-typing" aria-live="polite">
      <span className="qz-typing__dots" aria-hidden="true">
        <span className="qz-anim-bounce" />
        <span className="qz-anim-bounce" style={{ animationDelay: "120ms" }} />
        <span className="qz-anim-bounce" style={{ animationDelay: "240ms" }} />
      </span>
      <span className="qz-typing__text">{typingText(fresh)}</span>
    </span>
  );
}

export default TypingLine;
