import { msg } from "@lingui/core/macro";
import { useLingui } from "@lingui/react/macro";
import type { MessageDescriptor } from "@lingui/core";
import { MessagesSquare } from "lucide-react";
import { useAppStore, type ConnectionState } from "../../core/store";
import { EmptyState } from "../elements";

const PILL: Record<ConnectionState, { text: MessageDescriptor; tone: string }> = {
  online: { text: msg`соединение установлено`, tone: "success" },
  connecting: { text: msg`подключение…`, tone: "warning" },
  offline: { text: msg`нет соединения`, tone: "danger" },
};

/** What the conversation area shows while no chat is open. */
export function EmptyConversation() {
  const connection = useAppStore((s) => s.connection);
  const pill = PILL[connection];
  const { t, i18n } = useLingui();
  return (
    <div className="qz-empty-chat">
      <div className="qz-empty-chat__inner">
        <EmptyState
          icon={<MessagesSquare size={24} />}
          title={t`Выберите чат`}
          description={t`Слева — ваши переписки. Всё, что вы отправите здесь, появится на Windows и Android в реальном времени.`}
        />
        <span className={`qz-pill qz-pill--${pill.tone}`}>
          <span className="qz-pill__dot" />
          {i18n._(pill.text)}
        </span>
      </div>
    </div>
  );
}
