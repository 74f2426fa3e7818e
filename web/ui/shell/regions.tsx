import type { Id } from "@ombrix/protocol";
import { onDemand } from "../elements";

// The screens that fill the main layout live in their own folders and load on demand, so the
// sign-in face starts without them.

export interface SidebarProps {
  showArchived: boolean;
  setShowArchived: (value: boolean) => void;
}

export interface ChatRegionProps {
  chatId: Id;
}

export const Sidebar = onDemand<SidebarProps>(() => import("../sidebar/Sidebar"));
export const ConversationView = onDemand<ChatRegionProps>(() => import("../conversation/ConversationView"));
export const ChatInfoPanel = onDemand<ChatRegionProps>(() => import("../info/ChatInfoPanel"));
export const NewChatDialog = onDemand<object>(() => import("../dialogs/NewChatDialog"));
export const NewGroupDialog = onDemand<object>(() => import("../dialogs/NewGroupDialog"));
export const SearchDialog = onDemand<object>(() => import("../dialogs/SearchDialog"));
export const SettingsDialog = onDemand<object>(() => import("../settings/SettingsDialog"));
