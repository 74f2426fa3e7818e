import { useCallback, useEffect, useState } from "react";
import type { UserSummary } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { Avatar, Button } from "../elements";

/** The users the signed-in user has blocked, loaded afresh after every unblock. */
export function BlockedList() {
  const [users, setUsers] = useState<UserSummary[]>([]);
  const [busy, setBusy] = useState<string | null>(null);

  const load = useCallback(async (isCurrent: () => boolean = () => true) => {
    // A failed load reads as an empty list: there is nothing the user could do about it here.
    const list = await usersApi.blocked().catch(() => [] as UserSummary[]);
    if (isCurrent()) setUsers(list);
  }, []);

  useEffect(() => {
    let current = true;
    void load(() => current);
    return () => {
      current = false;
    };
  }, [load]);

  const unblock = async (user: UserSummary) => {
    setBusy(user.id);
    try {
      await usersApi.unblock(user.id);
      await load();
      appState().toast("Пользователь разблокирован", undefined, "success");
    } catch {
      // The list stays as it was; the row is still there to try again.
    } finally {
      setBusy(null);
    }
  };

  if (users.length === 0) return <p className="qz-hint">Список пуст</p>;
  return (
    <ul className="qz-blocked" aria-label="Заблокированные пользователи">
      {users.map((user) => (
        <li key={user.id} className="qz-blocked__row">
          <Avatar name={user.displayName} src={user.avatarUrl} size={30} />
          <span className="qz-person__names">
            <span className="qz-blocked__name">{user.displayName}</span>
            <span className="qz-blocked__username">@{user.username}</span>
          </span>
          <Button
            variant="ghost"
            size="sm"
            loading={busy === user.id}
            onClick={() => void unblock(user)}
            aria-label={`Разблокировать ${user.displayName}`}
          >
            Разблокировать
          </Button>
        </li>
      ))}
    </ul>
  );
}
