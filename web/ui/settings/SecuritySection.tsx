import { useId, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Trash2 } from "lucide-react";
import { ph } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { platformLabel } from "../../platform";
import { authApi } from "../../core/api";
import { queryKeys, useSessions } from "../../core/cache";
import { signOut } from "../../core/session";
import { appState } from "../../core/store";
import { Button, Skeleton, TextInput, cx, attempt } from "../elements";
import { formatSessionTime } from "./sessionTime";

export const MIN_NEW_PASSWORD = 10;

function Devices() {
  const client = useQueryClient();
  const sessions = useSessions(true);
  const [revokingAll, setRevokingAll] = useState(false);
  const { t } = useLingui();
  const refresh = () => void client.invalidateQueries({ queryKey: queryKeys.sessions() });

  const revoke = async (id: string) => {
    if (await attempt(() => authApi.revokeSession(id))) {
      refresh();
      appState().toast(t`Сессия завершена`, undefined, "success");
    }
  };
  const revokeAll = async () => {
    setRevokingAll(true);
    await attempt(async () => {
      const { count } = await authApi.revokeAll();
      refresh();
      // One Russian wording for any number; the English catalogue gives the plural forms.
      appState().toast(t`Завершено сессий: ${count}`, undefined, "success");
    });
    setRevokingAll(false);
  };

  return (
    <section className="qz-settings__group" aria-labelledby="qz-devices-caption">
      <h3 className="qz-settings__caption" id="qz-devices-caption">
        <Trans>Активные устройства</Trans>
      </h3>
      {sessions.data === undefined && sessions.isFetching && <Skeleton height="3.5rem" width="100%" />}
      <ul className="qz-devices" aria-label={t`Сеансы`}>
        {(sessions.data ?? []).map((session) => (
          <li key={session.id} className="qz-device">
            <div className="qz-device__text">
              <span className="qz-device__name">
                {session.deviceName}
                {session.current && (
                  <span className="qz-device__current">
                    <Trans>текущая</Trans>
                  </span>
                )}
              </span>
              <span className="qz-device__meta">
                {platformLabel(session.platform)} · {formatSessionTime(session.lastUsedAt)}
              </span>
            </div>
            {!session.current && (
              <Button
                variant="ghost"
                size="sm"
                onClick={() => void revoke(session.id)}
                aria-label={t`Завершить: ${ph({ device: session.deviceName })}`}
              >
                <Trans>Завершить</Trans>
              </Button>
            )}
          </li>
        ))}
      </ul>
      <div>
        <Button variant="secondary" size="sm" loading={revokingAll} onClick={() => void revokeAll()}>
          <Trans>Завершить все другие сессии</Trans>
        </Button>
      </div>
    </section>
  );
}

function PasswordChange() {
  const client = useQueryClient();
  const noteId = useId();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const [saving, setSaving] = useState(false);
  const { t } = useLingui();
  // Only the length is checked here; the letter and digit rules are the server's, whose message is shown.
  const tooShort = next.length > 0 && next.length < MIN_NEW_PASSWORD;
  const mismatch = repeat.length > 0 && repeat !== next;
  const ready = current.length > 0 && next.length >= MIN_NEW_PASSWORD && repeat === next;
  const note = tooShort ? t`Не короче 10 символов` : mismatch ? t`Пароли не совпадают` : "";

  const change = async () => {
    setSaving(true);
    const done = await attempt(() => authApi.changePassword(current, next));
    setSaving(false);
    if (!done) return;
    setCurrent("");
    setNext("");
    setRepeat("");
    appState().toast(t`Пароль изменён`, t`Остальные сессии завершены`, "success");
    void client.invalidateQueries({ queryKey: queryKeys.sessions() });
  };

  return (
    <section className="qz-settings__box" aria-label={t`Сменить пароль`}>
      <h3 className="qz-settings__caption">
        <Trans>Сменить пароль</Trans>
      </h3>
      <TextInput
        type="password"
        autoComplete="current-password"
        placeholder={t`Текущий пароль`}
        aria-label={t`Текущий пароль`}
        value={current}
        onChange={(e) => setCurrent(e.target.value)}
      />
      <TextInput
        type="password"
        autoComplete="new-password"
        placeholder={t`Новый пароль`}
        aria-label={t`Новый пароль`}
        aria-invalid={tooShort || undefined}
        aria-describedby={tooShort ? noteId : undefined}
        value={next}
        onChange={(e) => setNext(e.target.value)}
      />
      <TextInput
        type="password"
        autoComplete="new-password"
        placeholder={t`Повторите новый пароль`}
        aria-label={t`Повторите новый пароль`}
        aria-invalid={mismatch || undefined}
        aria-describedby={mismatch ? noteId : undefined}
        value={repeat}
        onChange={(e) => setRepeat(e.target.value)}
      />
      <p className={cx("qz-field__hint", !note && "qz-sr-only")} id={noteId} aria-live="polite">
        {note}
      </p>
      <div>
        <Button size="sm" loading={saving} disabled={!ready} onClick={() => void change()}>
          <Trans>Изменить пароль</Trans>
        </Button>
      </div>
    </section>
  );
}

function AccountDeletion() {
  const client = useQueryClient();
  const [password, setPassword] = useState("");
  const [deleting, setDeleting] = useState(false);
  const { t } = useLingui();

  const remove = async () => {
    if (!window.confirm(t`Удалить аккаунт навсегда?`)) return;
    setDeleting(true);
    const done = await attempt(() => authApi.deleteAccount(password), t`Не удалось удалить аккаунт`);
    setDeleting(false);
    // The account is gone: forget its tokens and its cached data as a sign-out does.
    if (done) await signOut(client);
  };

  return (
    <section className="qz-settings__danger" aria-labelledby="qz-delete-caption">
      <h3 className="qz-settings__caption qz-settings__caption--danger" id="qz-delete-caption">
        <Trans>Удаление аккаунта</Trans>
      </h3>
      <p className="qz-settings__note">
        <Trans>Аккаунт, сессии, сообщения и файлы будут удалены безвозвратно.</Trans>
      </p>
      <TextInput
        type="password"
        autoComplete="current-password"
        placeholder={t`Пароль для подтверждения`}
        aria-label={t`Пароль для подтверждения`}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <div>
        <Button
          variant="danger"
          size="sm"
          icon={<Trash2 size={14} />}
          loading={deleting}
          disabled={password.length === 0}
          onClick={() => void remove()}
        >
          <Trans>Удалить аккаунт</Trans>
        </Button>
      </div>
    </section>
  );
}

function SignOutButton() {
  const client = useQueryClient();
  const [leaving, setLeaving] = useState(false);
  return (
    <div>
      <Button
        variant="secondary"
        size="sm"
        loading={leaving}
        onClick={() => {
          setLeaving(true);
          void signOut(client);
        }}
      >
        <Trans>Выйти из аккаунта</Trans>
      </Button>
    </div>
  );
}

/** Devices, password, account deletion and sign-out. */
export function SecuritySection() {
  return (
    <div className="qz-settings__stack">
      <Devices />
      <PasswordChange />
      <AccountDeletion />
      <SignOutButton />
    </div>
  );
}
