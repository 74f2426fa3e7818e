import { useCallback, useEffect, useRef, useState } from "react";
import { ph } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import type { UserSummary } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { Avatar, Button } from "../elements";

/** The users the signed-in user has blocked, loaded afresh after every unblock. */
export function BlockedList() {
  const [users, setUsers] = useState<UserSummary[]>([]);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const { t } = useLingui();

  // Only the newest load may fill the list: after two quick unblocks, an older answer arriving last
  // would bring back someone already unblocked. Leaving the section ends every load.
  const latest = useRef(0);
  const load = useCallback(async () => {
    const ticket = ++latest.current;
    // A failed load reads as an empty list: there is nothing the user could do about it here.
    const list = await usersApi.blocked().catch(() => [] as UserSummary[]);
    if (ticket === latest.current) setUsers(list);
  }, []);

  useEffect(() => {
    void load();
    return () => {
      latest.current += 1;
    };
  }, [load]);

  const unblock = async (user: UserSummary) => {
    setBusy((set) => new Set(set).add(user.id));
    try {
      await usersApi.unblock(user.id);
      await load();
      appState().toast(t`Пользователь разблокирован`, undefined, "success");
    } catch {
      // The list stays as it was; the row is still there to try again.
    } finally {
      setBusy((set) => {
        const next = new Set(set);
        next.delete(user.id);
        return next;
      });
    }
  };

  if (users.length === 0) {
    return (
      <p className="qz-hint">
        <Trans>Список пуст</Trans>
      </p>
    );
  }
  return (
    <ul className="qz-blocked" aria-label={t`Заблокированные пользователи`}>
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
            loading={busy.has(user.id)}
            onClick={() => void unblock(user)}
            aria-label={t`Разблокировать ${ph({ name: user.displayName })}`}
          >
            <Trans>Разблокировать</Trans>
          </Button>
        </li>
      ))}
    </ul>
  );
}
