import { useId, useState, type FormEvent } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Trans, useLingui } from "@lingui/react/macro";
import type { Chat } from "@ombrix/protocol";
import { Button, Modal, TextArea, TextInput } from "../elements";
import { saveGroupSettings } from "./chatAdmin";

export interface GroupSettingsDialogProps {
  chat: Chat;
  onClose: () => void;
}

/**
 * Title and description of a group. The server's limits come back as an error toast, so nothing is
 * checked here. Mounted only while open, so every opening starts from the chat's current values.
 */
export function GroupSettingsDialog({ chat, onClose }: GroupSettingsDialogProps) {
  const client = useQueryClient();
  const formId = useId();
  const { t } = useLingui();
  const [title, setTitle] = useState(chat.title);
  const [description, setDescription] = useState(chat.description ?? "");
  const [saving, setSaving] = useState(false);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    const saved = await saveGroupSettings(client, chat.id, title, description);
    setSaving(false);
    if (saved) onClose();
  };

  return (
    <Modal
      open
      onClose={onClose}
      title={t`Настройки группы`}
      size="md"
      footer={
        <Button type="submit" form={formId} loading={saving} className="qz-info__wide">
          <Trans>Сохранить</Trans>
        </Button>
      }
    >
      <form id={formId} className="qz-info__form" onSubmit={(e) => void save(e)}>
        <TextInput
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          placeholder={t`Название`}
          aria-label={t`Название`}
          autoFocus
        />
        <TextArea
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder={t`Описание`}
          aria-label={t`Описание`}
          rows={3}
        />
      </form>
    </Modal>
  );
}
