import { Copy, CornerUpLeft, Forward, Pencil, Pin, PinOff, Trash2, type LucideIcon } from "lucide-react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import type { Chat, Message } from "@ombrix/protocol";
import { isPendingMessage } from "../../core/cache";

export type MessageAction = "reply" | "copy" | "forward" | "pin" | "edit" | "delete";

/** Who is asking: the message, whether it is the user's own, and the chat it is in. */
export interface ActionSubject {
  message: Message;
  mine: boolean;
  chat: Pick<Chat, "type" | "myRole">;
}

/** What an action can do from the bubble: the view's callbacks and the server-side actions. */
export interface ActionHandlers {
  reply(): void;
  edit(): void;
  forward(): void;
  copy(text: string): void;
  togglePin(pinned: boolean): Promise<void>;
  remove(): Promise<void>;
}

export interface MessageActionEntry {
  key: MessageAction;
  /** The item's text, turned into the active language where the menu is drawn. */
  label(message: Message): MessageDescriptor;
  icon(message: Message): LucideIcon;
  danger?: boolean;
  /** Whether the menu offers it to this user for this message. */
  may(subject: ActionSubject): boolean;
  run(message: Message, handlers: ActionHandlers): void;
}

const deleted = (message: Message) => Boolean(message.deletedAt);
const moderator = (chat: ActionSubject["chat"]) => chat.myRole === "owner" || chat.myRole === "admin";

/** Every action of a message's menu, in menu order: one row per action, read by the menu and the rules alike. */
export const MESSAGE_ACTIONS: readonly MessageActionEntry[] = [
  {
    key: "reply",
    label: () => msg`Ответить`,
    icon: () => CornerUpLeft,
    may: () => true,
    run: (_, on) => on.reply(),
  },
  {
    key: "copy",
    label: () => msg`Копировать текст`,
    icon: () => Copy,
    may: () => true,
    run: (message, on) => on.copy(message.text ?? ""),
  },
  {
    key: "forward",
    label: () => msg`Переслать`,
    icon: () => Forward,
    may: ({ message }) => Boolean(message.text),
    run: (_, on) => on.forward(),
  },
  {
    key: "pin",
    label: (message) => (message.pinnedAt ? msg`Снять закрепление` : msg`Закрепить`),
    icon: (message) => (message.pinnedAt ? PinOff : Pin),
    may: ({ message, chat }) => !deleted(message) && (chat.type === "direct" || chat.myRole !== "member"),
    run: (message, on) => void on.togglePin(Boolean(message.pinnedAt)),
  },
  {
    key: "edit",
    label: () => msg`Изменить`,
    icon: () => Pencil,
    may: ({ message, mine }) => mine && !deleted(message) && message.type === "text",
    run: (_, on) => on.edit(),
  },
  {
    key: "delete",
    label: () => msg({ message: "Удалить", context: "message" }),
    icon: () => Trash2,
    danger: true,
    may: ({ message, mine, chat }) => !deleted(message) && (mine || moderator(chat)),
    run: (_, on) => void on.remove(),
  },
];

/** The entries a user is offered for a message, in menu order. */
export const offeredActions = (subject: ActionSubject): MessageActionEntry[] => MESSAGE_ACTIONS.filter((entry) => entry.may(subject));

/** The keys of the menu's items, in menu order. */
export function messageActionsFor(message: Message, mine: boolean, chat: Pick<Chat, "type" | "myRole">): MessageAction[] {
  return offeredActions({ message, mine, chat }).map((entry) => entry.key);
}

/** A message still on its way has a temporary id the server does not know, so it offers no actions. */
export const offersActions = (message: Message): boolean => !message.deletedAt && !message.system && !isPendingMessage(message);
