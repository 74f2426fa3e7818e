import type { Chat, Message } from "@ombrix/protocol";
import { isPendingMessage } from "../../core/cache";

export type MessageAction = "reply" | "copy" | "forward" | "pin" | "edit" | "delete";

/** The items of a message's actions menu, in menu order. */
export function messageActionsFor(message: Message, mine: boolean, chat: Pick<Chat, "type" | "myRole">): MessageAction[] {
  const deleted = Boolean(message.deletedAt);
  const moderator = chat.myRole === "owner" || chat.myRole === "admin";
  const actions: MessageAction[] = ["reply", "copy"];
  if (message.text) actions.push("forward");
  if (!deleted && (chat.type === "direct" || chat.myRole !== "member")) actions.push("pin");
  if (mine && !deleted && message.type === "text") actions.push("edit");
  if (!deleted && (mine || moderator)) actions.push("delete");
  return actions;
}

/** A message still on its way has a temporary id the server does not know, so it offers no actions. */
export const offersActions = (message: Message): boolean => !message.deletedAt && !message.system && !isPendingMessage(message);
