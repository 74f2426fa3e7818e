import { Suspense, useEffect, useState, type ComponentType, type LazyExoticComponent } from "react";
import { onBackButton } from "../../platform";
import { useAppStore, type DialogName } from "../../core/store";
import { cx } from "../elements";
import { EmptyConversation } from "./EmptyConversation";
import {
  ChatInfoPanel, ConversationView, NewChatDialog, NewGroupDialog, SearchDialog, SettingsDialog, Sidebar,
} from "./regions";
import { handleBack, handleShortcut } from "./shortcuts";
import { useRealtimeConnection } from "./useRealtimeConnection";

const DIALOGS: Record<DialogName, LazyExoticComponent<ComponentType<object>> | null> = {
  newChat: NewChatDialog,
  newGroup: NewGroupDialog,
  search: SearchDialog,
  settings: SettingsDialog,
};

/** Sidebar, conversation, information panel and the open dialog, left to right and on top. */
export function MainLayout() {
  const activeChatId = useAppStore((s) => s.activeChatId);
  const mobileListVisible = useAppStore((s) => s.mobileListVisible);
  const infoOpen = useAppStore((s) => s.infoOpen);
  const dialog = useAppStore((s) => s.dialog);
  const [showArchived, setShowArchived] = useState(false);

  useRealtimeConnection();

  useEffect(() => {
    // Capture phase: decide on Escape before a dialog's own listener has closed it, so one press
    // closes only the dialog and not the information panel under it as well.
    window.addEventListener("keydown", handleShortcut, true);
    return () => window.removeEventListener("keydown", handleShortcut, true);
  }, []);

  useEffect(() => onBackButton(handleBack), []);

  const Dialog = dialog ? DIALOGS[dialog] : null;
  return (
    <div
      className={cx(
        "qz-layout",
        activeChatId !== null && "qz-layout--chat-open",
        activeChatId !== null && !mobileListVisible && "qz-layout--list-hidden",
      )}
    >
      <aside className="qz-layout__sidebar">
        {Sidebar && (
          <Suspense fallback={null}>
            <Sidebar showArchived={showArchived} setShowArchived={setShowArchived} />
          </Suspense>
        )}
      </aside>
      <main className="qz-layout__conversation">
        {activeChatId === null ? (
          <EmptyConversation />
        ) : (
          ConversationView && (
            <Suspense fallback={null}>
              <ConversationView chatId={activeChatId} />
            </Suspense>
          )
        )}
      </main>
      {activeChatId !== null && infoOpen && ChatInfoPanel && (
        <Suspense fallback={null}>
          <ChatInfoPanel chatId={activeChatId} />
        </Suspense>
      )}
      {Dialog && (
        <Suspense fallback={null}>
          <Dialog />
        </Suspense>
      )}
    </div>
  );
}
