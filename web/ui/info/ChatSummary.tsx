import { useRef, useState, type ChangeEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Upload } from "lucide-react";
import { useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { useAppStore } from "../../core/store";
import { Avatar, Spinner } from "../elements";
import { changeGroupAvatar } from "./chatAdmin";

/** The round control on a group's avatar that uploads a new one (managers only). */
function AvatarUpload({ chat }: { chat: Chat }) {
  const client = useQueryClient();
  const chooser = useRef<HTMLInputElement>(null);
  const [uploading, setUploading] = useState(false);
  const { t } = useLingui();

  const onChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Emptied at once, so choosing the same file again is noticed.
    event.target.value = "";
    if (!file) return;
    setUploading(true);
    try {
      await changeGroupAvatar(client, chat.id, file);
    } finally {
      setUploading(false);
    }
  };

  return (
    <>
      <button
        type="button"
        className="qz-info__avatar-upload"
        title={t`Загрузить аватар группы`}
        aria-label={t`Загрузить аватар группы`}
        aria-busy={uploading || undefined}
        disabled={uploading}
        onClick={() => chooser.current?.click()}
      >
        {uploading ? <Spinner size={14} /> : <Upload size={14} />}
      </button>
      <input ref={chooser} type="file" accept="image/*" hidden tabIndex={-1} onChange={(e) => void onChosen(e)} />
    </>
  );
}

/** Avatar, title, the line under it, the peer's bio and the group's description. */
export function ChatSummary({ chat, manager }: { chat: Chat; manager: boolean }) {
  const peer = chat.peer;
  // Presence changes arrive as events; the chat record may be older than the last one.
  const livePresence = useAppStore((s) => (peer ? s.presence[peer.id]?.presence : undefined));
  const online = (livePresence ?? peer?.presence) === "online";
  const { t } = useLingui();
  const count = chat.memberCount;
  // One Russian wording for any number; the English catalogue gives the plural forms.
  const members = t`${count} участников`;
  return (
    <div className="qz-info__summary">
      <div className="qz-info__avatar">
        <Avatar name={chat.title} src={chat.avatarUrl} size={84} online={online} />
        {manager && <AvatarUpload chat={chat} />}
      </div>
      <p className="qz-info__title">{chat.title}</p>
      <p className="qz-info__subtitle">
        {chat.type === "direct" && peer ? `@${peer.username}` : members}
      </p>
      {peer?.bio && <p className="qz-info__bio">{peer.bio}</p>}
      {chat.description && <p className="qz-info__description">{chat.description}</p>}
    </div>
  );
}
