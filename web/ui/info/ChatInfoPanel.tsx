import { useEffect, useId, useState, type KeyboardEvent } from "react";
import { Pin, X } from "lucide-react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { useChat } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { Skeleton, IconButton, cx } from "../elements";
import MemberRow from "../dialogs/MemberRow";
import type { ChatRegionProps } from "../shell/regions";
import { ChatSummary } from "./ChatSummary";
import { InfoTab } from "./InfoTab";
import { MediaTab } from "./MediaTab";
import { chatPermissions } from "./roles";

type TabName = "info" | "members" | "media";

interface TabEntry {
  value: TabName;
  label: MessageDescriptor;
}

function tabsOf(chat: Chat): TabEntry[] {
  return [
    { value: "info", label: msg`О чате` },
    ...(chat.type === "group" ? [{ value: "members" as const, label: msg`Участники` }] : []),
    { value: "media", label: msg`Файлы` },
  ];
}

/** Tab buttons in the segmented look; arrow keys, Home and End move between them. */
function Tabs({ tabs, value, onChange, idBase }: {
  tabs: TabEntry[];
  value: TabName;
  onChange: (tab: TabName) => void;
  idBase: string;
}) {
  const { t } = useLingui();
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.findIndex((t) => t.value === value);
    const next = { ArrowRight: index + 1, ArrowLeft: index - 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    const tab = tabs[(next + tabs.length) % tabs.length]!;
    onChange(tab.value);
    document.getElementById(`${idBase}-tab-${tab.value}`)?.focus();
  };
  return (
    <div className="qz-segmented qz-info__tabs" role="tablist" aria-label={t`Разделы`} onKeyDown={onKeyDown}>
      {tabs.map((tab) => (
        <button
          key={tab.value}
          id={`${idBase}-tab-${tab.value}`}
          type="button"
          role="tab"
          aria-selected={tab.value === value}
          aria-controls={`${idBase}-panel`}
          tabIndex={tab.value === value ? 0 : -1}
          className={cx("qz-segmented__option", tab.value === value && "qz-segmented__option--on")}
          onClick={() => onChange(tab.value)}
        >
          {t(tab.label)}
        </button>
      ))}
    </div>
  );
}

function MembersTab({ chat }: { chat: Chat }) {
  const { t } = useLingui();
  const members = chat.members ?? [];
  if (members.length === 0) return <Skeleton height="3rem" width="100%" />;
  return (
    <ul className="qz-info__members" aria-label={t`Участники`}>
      {members.map((member) => (
        <MemberRow key={member.userId} member={member} chat={chat} />
      ))}
    </ul>
  );
}

/** What can be known and changed about the open chat, beside the conversation. */
export default function ChatInfoPanel({ chatId }: ChatRegionProps) {
  const { data: chat } = useChat(chatId);
  const setInfoOpen = useAppStore((s) => s.setInfoOpen);
  const { t } = useLingui();
  const [tab, setTab] = useState<TabName>("info");
  const idBase = useId();
  const ready = chat !== undefined;

  // The panel is opened by a button elsewhere: the focus moves into the panel once it is drawn and
  // goes back to that button when the panel closes (unless the button went with the chat).
  useEffect(() => {
    const opener = document.activeElement;
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);
  useEffect(() => {
    if (ready) document.getElementById(`${idBase}-close`)?.focus();
  }, [ready, idBase]);

  if (!chat) return null;
  const close = () => setInfoOpen(false);
  const can = chatPermissions(chat);
  const tabs = tabsOf(chat);
  const shown = tabs.some((t) => t.value === tab) ? tab : "info";

  return (
    <>
      <div className="qz-info-scrim" aria-hidden="true" onClick={close} />
      <aside className="qz-info" aria-labelledby={`${idBase}-heading`}>
        <header className="qz-info__header">
          <h2 className="qz-info__heading" id={`${idBase}-heading`}>
            <Trans>Информация</Trans>
          </h2>
          <IconButton label={t`Закрыть панель`} onClick={close} id={`${idBase}-close`}>
            <X size={18} />
          </IconButton>
        </header>
        <div className="qz-info__body qz-scroll">
          <ChatSummary chat={chat} manager={can.manager} />
          <Tabs tabs={tabs} value={shown} onChange={setTab} idBase={idBase} />
          <div
            className="qz-info__tab"
            id={`${idBase}-panel`}
            role="tabpanel"
            aria-labelledby={`${idBase}-tab-${shown}`}
          >
            {shown === "info" && <InfoTab chat={chat} can={can} />}
            {shown === "members" && <MembersTab chat={chat} />}
            {shown === "media" && <MediaTab chatId={chat.id} />}
          </div>
        </div>
        <footer className="qz-info__footer">
          <Pin size={12} aria-hidden="true" />
          <Trans>Закреплённые сообщения видны над перепиской</Trans>
        </footer>
      </aside>
    </>
  );
}
