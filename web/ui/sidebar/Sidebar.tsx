import { useId, useState, type KeyboardEvent } from "react";
import { Archive, Plus, Search, Settings, X } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import { getPlatform } from "../../platform";
import { useChats } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { formatCount } from "../format/format";
import { Badge, BrandMark, IconButton, TextInput, cx } from "../elements";
import { seedMessageSearch } from "../dialogs/searchSeed";
import { ChatList } from "./ChatList";
import { ConnectionBadge } from "./ConnectionBadge";
import { ContactsPanel } from "./ContactsPanel";
import { GroupsPanel } from "./GroupsPanel";
import { SECTIONS } from "./sections";
import { unreadTotal } from "./chatPreview";

export interface SidebarProps {
  showArchived: boolean;
  setShowArchived: (value: boolean) => void;
}

const MIN_QUERY = 2;

/** The left column: brand line, search, section tabs and the section's content. */
export default function Sidebar({ showArchived, setShowArchived }: SidebarProps) {
  const section = useAppStore((s) => s.section);
  const dialog = useAppStore((s) => s.dialog);
  const username = useAppStore((s) => s.user?.username);
  const setSection = useAppStore((s) => s.setSection);
  const setDialog = useAppStore((s) => s.setDialog);
  const { t } = useLingui();
  const chats = useChats(false);
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState("");
  const actionId = useId();

  const trimmed = query.trim();
  const canSearch = searching && trimmed.length >= MIN_QUERY;
  const unread = unreadTotal(chats.data);
  const openMessageSearch = () => {
    seedMessageSearch(trimmed);
    setDialog("search");
  };
  const stopSearching = () => {
    setSearching(false);
    setQuery("");
  };
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && canSearch) openMessageSearch();
  };

  return (
    <div className="qz-sidebar">
      <header className="qz-sidebar__header">
        <BrandMark size={34} />
        <div className="qz-sidebar__brand">
          <span className="qz-sidebar__name">Ombrix</span>
          <span className="qz-sidebar__tagline">
            <Trans>Ближе, чем кажется</Trans>
          </span>
        </div>
        <ConnectionBadge />
        <IconButton label={t`Настройки`} onClick={() => setDialog("settings")}>
          <Settings size={17} />
        </IconButton>
      </header>

      <div className="qz-sidebar__search">
        <div className="qz-search-field">
          <Search className="qz-search-field__icon" size={15} aria-hidden="true" />
          <TextInput
            type="search"
            className="qz-search-field__input"
            value={searching ? query : ""}
            onChange={(e) => {
              setQuery(e.target.value);
              setSearching(true);
            }}
            onFocus={() => setSearching(true)}
            onKeyDown={onSearchKey}
            placeholder={t`Поиск чатов и сообщений`}
            aria-label={t`Поиск`}
            aria-describedby={canSearch ? actionId : undefined}
          />
          {searching && (
            <button type="button" className="qz-search-field__clear" aria-label={t`Закрыть поиск`} onClick={stopSearching}>
              <X size={14} />
            </button>
          )}
        </div>
        {canSearch && (
          <button type="button" id={actionId} className="qz-sidebar__search-all" onClick={openMessageSearch}>
            <Trans>Искать «{trimmed}» во всех сообщениях →</Trans>
          </button>
        )}
      </div>

      <nav className="qz-sidebar__tabs" aria-label={t`Разделы`}>
        {SECTIONS.map(({ key, label, Icon }) => (
          <button
            key={key}
            type="button"
            className={cx("qz-tab", section === key && "qz-tab--on")}
            aria-pressed={section === key}
            onClick={() => setSection(key)}
          >
            <Icon size={14} aria-hidden="true" />
            {/* Only visually hidden on narrow windows: the name is what the button shows, read in order. */}
            <span className="qz-tab__label">{t(label)}</span>
            {key === "chats" && unread > 0 && (
              <>
                <span className="qz-sr-only">{t`, непрочитанных: `}</span>
                <Badge tone="muted">{formatCount(unread)}</Badge>
              </>
            )}
          </button>
        ))}
        <IconButton label={t`Новый чат`} onClick={() => setDialog(section === "groups" ? "newGroup" : "newChat")}>
          <Plus size={17} />
        </IconButton>
      </nav>

      <div className="qz-sidebar__content qz-scroll">
        {section === "chats" && (
          <>
            <div className="qz-sidebar__kinds" role="group" aria-label={t`Какие чаты показать`}>
              <button
                type="button"
                className={cx("qz-kind", !showArchived && "qz-kind--on")}
                aria-pressed={!showArchived}
                onClick={() => setShowArchived(false)}
              >
                <Trans>Все</Trans>
              </button>
              <button
                type="button"
                className={cx("qz-kind", showArchived && "qz-kind--on")}
                aria-pressed={showArchived}
                onClick={() => setShowArchived(true)}
              >
                <Archive size={12} aria-hidden="true" />
                <Trans>Архив</Trans>
              </button>
            </div>
            <ChatList archived={showArchived} filter={searching ? query : ""} />
          </>
        )}
        {section === "contacts" && <ContactsPanel />}
        {section === "groups" && <GroupsPanel />}
      </div>

      {section === "chats" && username && <p className="qz-sidebar__me">@{username}</p>}

      <nav className="qz-bottom-tabs" aria-label={t`Разделы внизу`}>
        {SECTIONS.map(({ key, label, Icon }) => (
          <button
            key={key}
            type="button"
            className={cx("qz-bottom-tab", section === key && "qz-bottom-tab--on")}
            aria-pressed={section === key}
            onClick={() => setSection(key)}
          >
            <Icon size={18} aria-hidden="true" />
            <span>{t(label)}</span>
          </button>
        ))}
        <button
          type="button"
          className={cx("qz-bottom-tab", dialog === "settings" && "qz-bottom-tab--on")}
          aria-pressed={dialog === "settings"}
          onClick={() => setDialog("settings")}
        >
          <Settings size={18} aria-hidden="true" />
          <span>
            <Trans>Настройки</Trans>
          </span>
        </button>
      </nav>
      <div className="qz-bottom-safe" aria-hidden="true" />
      {getPlatform() === "android" && <div className="qz-bottom-safe qz-bottom-safe--android" aria-hidden="true" />}
    </div>
  );
}
