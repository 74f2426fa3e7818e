import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { MessagesSquare, User, Users, type LucideIcon } from "lucide-react";
import type { Section } from "../../core/store";

export const SECTIONS: ReadonlyArray<{ key: Section; label: MessageDescriptor; Icon: LucideIcon }> = [
  { key: "chats", label: msg`Чаты`, Icon: MessagesSquare },
  { key: "contacts", label: msg`Контакты`, Icon: User },
  { key: "groups", label: msg`Группы`, Icon: Users },
];
