import { Plus, X } from "lucide-react";
import type { UserSummary } from "@ombrix/protocol";
import { Avatar, cx } from "../elements";

export interface UserPickRowProps {
  user: UserSummary;
  selected: boolean;
  onToggle: () => void;
}

/** A person to pick: a cross when chosen, a plus otherwise. */
export function UserPickRow({ user, selected, onToggle }: UserPickRowProps) {
  return (
    <button
      type="button"
      className={cx("qz-pick-row", selected && "qz-pick-row--on")}
      aria-pressed={selected}
      onClick={onToggle}
    >
      <Avatar name={user.displayName} src={user.avatarUrl} size={34} online={user.presence === "online"} />
      <span className="qz-pick-row__names">
        <span className="qz-pick-row__name">{user.displayName}</span>
        <span className="qz-pick-row__username">@{user.username}</span>
      </span>
      {selected ? (
        <X className="qz-pick-row__mark qz-pick-row__mark--on" size={15} aria-hidden="true" />
      ) : (
        <Plus className="qz-pick-row__mark" size={15} aria-hidden="true" />
      )}
    </button>
  );
}

export default UserPickRow;
