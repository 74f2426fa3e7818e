import { useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { Modal } from "../elements";
import AddMemberPanel from "../dialogs/AddMemberPanel";

export function AddMembersDialog({ chat, onClose }: { chat: Chat; onClose: () => void }) {
  const { t } = useLingui();
  return (
    <Modal open onClose={onClose} title={t`Добавить участников`} size="sm">
      <AddMemberPanel chat={chat} onClose={onClose} />
    </Modal>
  );
}
