import { useEffect, useState, type ComponentType } from "react";
import { onBackButton } from "../../platform";
import { useAppStore, type DialogName } from "../../core/store";
import { LoadBoundary, cx } from "../elements";
import { EmptyConversation } from "./EmptyConversation";
import {
  ChatInfoPanel, ConversationView, NewChatDialog, NewGroupDialog, SearchDialog, SettingsDialog, Sidebar,
} from "./regions";
import { handleBack, handleShortcut } from "./shortcuts";
import { useRealtimeConnection } from "./useRealtimeConnection";

const DIALOGS: Record<DialogName, ComponentType<object>> = {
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
  const setDialog = useAppStore((s) => s.setDialog);
  const setInfoOpen = useAppStore((s) => s.setInfoOpen);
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
  const closeDialog = () => setDialog(null);
  return (
    <div
      className={cx(
        "qz-layout",
        activeChatId !== null && "qz-layout--chat-open",
        activeChatId !== null && !mobileListVisible && "qz-layout--list-hidden",
      )}
    >
      <aside className="qz-layout__sidebar">
        <LoadBoundary>
          <Sidebar showArchived={showArchived} setShowArchived={setShowArchived} />
        </LoadBoundary>
      </aside>
      <main className="qz-layout__conversation">
        {activeChatId === null ? (
          <EmptyConversation />
        ) : (
          <LoadBoundary key={activeChatId}>
            <ConversationView chatId={activeChatId} />
          </LoadBoundary>
        )}
      </main>
      {activeChatId !== null && infoOpen && (
        <LoadBoundary className="qz-load-failed qz-load-failed--dialog" onClose={() => setInfoOpen(false)}>
          <ChatInfoPanel chatId={activeChatId} />
        </LoadBoundary>
      )}
      {Dialog && (
        <LoadBoundary key={dialog} className="qz-load-failed qz-load-failed--dialog" onClose={closeDialog}>
          <Dialog />
        </LoadBoundary>
      )}
    </div>
  );
}
