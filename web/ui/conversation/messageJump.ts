import { useSyncExternalStore } from "react";
import type { Id, Message } from "@ombrix/protocol";

/** A message the conversation should bring into view (a search result). */
export interface JumpTarget {
  chatId: Id;
  messageId: Id;
  seq: number;
}

let target: JumpTarget | null = null;
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((listener) => listener());

/** Asks the conversation of the message's chat to show it; the chat itself is opened by the caller. */
export function jumpToMessage(message: Pick<Message, "id" | "chatId" | "seq">): void {
  target = { chatId: message.chatId, messageId: message.id, seq: message.seq };
  notify();
}

/** Done with a target: shown, or not to be found. */
export function finishJump(done: JumpTarget): void {
  if (target !== done) return;
  target = null;
  notify();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** The message of this chat waiting to be shown, if any. */
export function useJumpTarget(chatId: Id): JumpTarget | null {
  const current = useSyncExternalStore(subscribe, () => target);
  return current?.chatId === chatId ? current : null;
}
