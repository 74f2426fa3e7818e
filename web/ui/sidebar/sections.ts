import { MessagesSquare, User, Users, type LucideIcon } from "lucide-react";
import type { Section } from "../../core/store";

export const SECTIONS: ReadonlyArray<{ key: Section; label: string; Icon: LucideIcon }> = [
  { key: "chats", label: "Чаты", Icon: MessagesSquare },
  { key: "contacts", label: "Контакты", Icon: User },
  { key: "groups", label: "Группы", Icon: Users },
];
