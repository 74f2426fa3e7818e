import { useId, useRef, useState, type ChangeEvent } from "react";
import { Upload } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import type { User } from "@ombrix/protocol";
import { uploadFile, usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { Avatar, Button, FormField, TextArea, TextInput, fieldNoteId, attempt, reportFailure } from "../elements";

/** Avatar, name, username, bio; the e-mail is shown, not edited. */
export function ProfileSection({ user }: { user: User }) {
  const ids = { name: useId(), username: useId(), bio: useId(), email: useId() };
  const fileInput = useRef<HTMLInputElement>(null);
  const { t } = useLingui();
  const [name, setName] = useState(user.displayName ?? "");
  const [username, setUsername] = useState(user.username ?? "");
  const [bio, setBio] = useState(user.bio ?? "");
  const [uploading, setUploading] = useState(false);
  const [saving, setSaving] = useState(false);

  const onFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file) return;
    setUploading(true);
    try {
      const { attachment } = await uploadFile(file).promise;
      appState().setUser(await usersApi.setAvatar(attachment.id));
      appState().toast(t`Аватар обновлён`, undefined, "success");
    } catch (error) {
      reportFailure(error, t`Не удалось обновить аватар`);
    } finally {
      setUploading(false);
    }
  };

  const removeAvatar = async () => {
    try {
      appState().setUser(await usersApi.removeAvatar());
    } catch {
      // The avatar stays as it is; nothing else to show.
    }
  };

  const save = async () => {
    setSaving(true);
    const trimmedBio = bio.trim();
    await attempt(async () => {
      const updated = await usersApi.updateProfile({
        displayName: name.trim(),
        username: username.trim(),
        bio: trimmedBio ? trimmedBio : null,
      });
      appState().setUser(updated);
      appState().toast(t`Профиль обновлён`, undefined, "success");
    });
    setSaving(false);
  };

  return (
    <div className="qz-settings__stack">
      <div className="qz-settings__avatar-row">
        <Avatar name={user.displayName} src={user.avatarUrl} size={64} />
        <div className="qz-settings__avatar-actions">
          <Button
            variant="secondary"
            size="sm"
            icon={<Upload size={14} />}
            disabled={uploading}
            onClick={() => fileInput.current?.click()}
          >
            {uploading ? <Trans>Загрузка…</Trans> : <Trans>Загрузить аватар</Trans>}
          </Button>
          {user.avatarUrl && (
            <Button variant="ghost" size="sm" onClick={() => void removeAvatar()}>
              <Trans>Удалить</Trans>
            </Button>
          )}
          <input
            ref={fileInput}
            type="file"
            accept="image/*"
            hidden
            aria-label={t`Файл аватара`}
            onChange={(e) => void onFile(e)}
          />
        </div>
      </div>
      <FormField label={t`Имя`} htmlFor={ids.name}>
        <TextInput id={ids.name} value={name} maxLength={60} onChange={(e) => setName(e.target.value)} />
      </FormField>
      <FormField label="Username" hint={t`Латиница, цифры и _`} htmlFor={ids.username}>
        <TextInput
          id={ids.username}
          value={username}
          onChange={(e) => setUsername(e.target.value)}
          aria-describedby={fieldNoteId(ids.username)}
        />
      </FormField>
      <FormField label={t`О себе`} htmlFor={ids.bio}>
        <TextArea id={ids.bio} rows={2} maxLength={280} value={bio} onChange={(e) => setBio(e.target.value)} />
      </FormField>
      <FormField label="E-mail" htmlFor={ids.email}>
        <TextInput id={ids.email} value={user.email} disabled />
      </FormField>
      <div>
        <Button loading={saving} onClick={() => void save()}>
          <Trans>Сохранить профиль</Trans>
        </Button>
      </div>
    </div>
  );
}
