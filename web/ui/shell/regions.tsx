import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { Id } from "@ombrix/protocol";

// The screens that fill the main layout live in their own folders and are loaded on demand, so the
// sign-in face starts without them. Each module default-exports its component; a module that does
// not exist yet leaves its region empty.
type Loader<P> = () => Promise<{ default: ComponentType<P> }>;

function region<P>(modules: Record<string, unknown>): LazyExoticComponent<ComponentType<P>> | null {
  const load = Object.values(modules)[0] as Loader<P> | undefined;
  return load ? lazy(load) : null;
}

export interface SidebarProps {
  showArchived: boolean;
  setShowArchived: (value: boolean) => void;
}

export interface ChatRegionProps {
  chatId: Id;
}

export const Sidebar = region<SidebarProps>(import.meta.glob("../sidebar/Sidebar.tsx"));
export const ConversationView = region<ChatRegionProps>(import.meta.glob("../conversation/ConversationView.tsx"));
export const ChatInfoPanel = region<ChatRegionProps>(import.meta.glob("../info/ChatInfoPanel.tsx"));
export const NewChatDialog = region<object>(import.meta.glob("../dialogs/NewChatDialog.tsx"));
export const NewGroupDialog = region<object>(import.meta.glob("../dialogs/NewGroupDialog.tsx"));
export const SearchDialog = region<object>(import.meta.glob("../dialogs/SearchDialog.tsx"));
export const SettingsDialog = region<object>(import.meta.glob("../settings/SettingsDialog.tsx"));
