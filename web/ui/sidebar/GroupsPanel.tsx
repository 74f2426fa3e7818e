import { Plus, Users } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import { useChats } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { Button, EmptyState } from "../elements";
import { ChatRows } from "./ChatList";

/** The group chats of the ordinary list and the button that creates one. */
export function GroupsPanel() {
  const query = useChats(false);
  const setDialog = useAppStore((s) => s.setDialog);
  const { t } = useLingui();
  const groups = (query.data ?? []).filter((chat) => chat.type === "group");
  return (
    <div className="qz-groups">
      <Button
        variant="secondary"
        className="qz-groups__create"
        icon={<Plus size={15} />}
        onClick={() => setDialog("newGroup")}
      >
        <Trans>Создать группу</Trans>
      </Button>
      {groups.length === 0 ? (
        <EmptyState
          icon={<Users size={22} />}
          title={t`Групп пока нет`}
          description={t`Создайте группу для команды, семьи или проекта — с ролями и общими файлами.`}
        />
      ) : (
        <ChatRows chats={groups} />
      )}
    </div>
  );
}
