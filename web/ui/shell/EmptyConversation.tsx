import { MessagesSquare } from "lucide-react";
import { useAppStore, type ConnectionState } from "../../core/store";
import { EmptyState } from "../elements";

const PILL: Record<ConnectionState, { text: string; tone: string }> = {
  online: { text: "соединение установлено", tone: "success" },
  connecting: { text: "подключение…", tone: "warning" },
  offline: { text: "нет соединения", tone: "danger" },
};

/** What the conversation area shows while no chat is open. */
export function EmptyConversation() {
  const connection = useAppStore((s) => s.connection);
  const pill = PILL[connection];
  return (
    <div className="qz-empty-chat">
      <div className="qz-empty-chat__inner">
        <EmptyState
          icon={<MessagesSquare size={24} />}
          title="Выберите чат"
          description="Слева — ваши переписки. Всё, что вы отправите здесь, появится на Windows и Android в реальном времени."
        />
        <span className={`qz-pill qz-pill--${pill.tone}`}>
          <span className="qz-pill__dot" />
          {pill.text}
        </span>
      </div>
    </div>
  );
}
