import type { ReactNode } from "react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { Trans, useLingui } from "@lingui/react/macro";
import { useQueryClient } from "@tanstack/react-query";
import { Crown, Shield, UserMinus } from "lucide-react";
import type { Chat, Member } from "@ombrix/protocol";
import { useAppStore } from "../../core/store";
import { Avatar, IconButton } from "../elements";
import { changeMember } from "../info/chatAdmin";
import { memberActions, type MemberAction } from "../info/roles";

export interface MemberRowProps {
  member: Member;
  chat: Chat;
}

const ACTION_BUTTONS: Record<MemberAction, (member: Member) => { label: MessageDescriptor; icon: ReactNode; danger?: boolean }> = {
  toggleAdmin: (member) => ({
    label: member.role === "admin" ? msg`Снять администратора` : msg`Назначить администратором`,
    icon: <Shield size={14} />,
  }),
  transfer: () => ({ label: msg`Передать владение`, icon: <Crown size={14} /> }),
  remove: () => ({ label: msg`Удалить из группы`, icon: <UserMinus size={14} />, danger: true }),
};

/** One member of a group with the role actions the signed-in user may take on them. */
export default function MemberRow({ member, chat }: MemberRowProps) {
  const client = useQueryClient();
  const { t } = useLingui();
  const myId = useAppStore((s) => s.user?.id);
  const own = member.userId === myId;
  const actions = memberActions(chat, member, myId);
  return (
    <li className="qz-member">
      <Avatar name={member.displayName} src={member.avatarUrl} size={34} online={member.presence === "online"} />
      <div className="qz-member__text">
        <p className="qz-member__name">
          <span className="qz-member__display">{member.displayName}</span>
          {member.role === "owner" && <Crown size={12} className="qz-member__owner" aria-label={t`владелец`} role="img" />}
          {member.role === "admin" && <Shield size={12} className="qz-member__admin" aria-label={t`администратор`} role="img" />}
          {own && (
            <span className="qz-member__you">
              <Trans>(вы)</Trans>
            </span>
          )}
        </p>
        <p className="qz-member__username">@{member.username}</p>
      </div>
      {actions.length > 0 && (
        <div className="qz-member__actions">
          {actions.map((action) => {
            const { label, icon, danger } = ACTION_BUTTONS[action](member);
            return (
              <IconButton
                key={action}
                label={t(label)}
                className={danger ? "qz-member__action qz-member__action--danger" : "qz-member__action"}
                onClick={() => void changeMember(client, chat.id, action, member)}
              >
                {icon}
              </IconButton>
            );
          })}
        </div>
      )}
    </li>
  );
}

export { MemberRow };
