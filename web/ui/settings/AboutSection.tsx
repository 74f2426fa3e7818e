import { Check } from "lucide-react";
import { Trans, useLingui } from "@lingui/react/macro";
import { platformLabel } from "../../platform";
import { chatsApi, getDefaultApiBase } from "../../core/api";
import { appState } from "../../core/store";
import { Button } from "../elements";

/** What the program is and where it talks to. */
export function AboutSection() {
  const platform = platformLabel();
  const { t } = useLingui();
  const checkServer = async () => {
    try {
      const { total } = await chatsApi.unread();
      appState().toast(t`Непрочитанных: ${total}`, undefined, "info");
    } catch {
      // Nothing changes when the server cannot be reached.
    }
  };
  return (
    <div className="qz-settings__stack qz-settings__about">
      <div className="qz-settings__card">
        <span className="qz-settings__tile" aria-hidden="true">
          <Check size={18} />
        </span>
        <div>
          <p className="qz-settings__product">Ombrix {platform}</p>
          <p className="qz-settings__version">
            <Trans>Версия 1.0.0 · сборка 1</Trans>
          </p>
        </div>
      </div>
      <p>
        <Trans>Платформа: {platform}</Trans>
      </p>
      <p>
        <Trans>
          Клиент: один интерфейсный бандл на React для веба, Windows (оболочка на WebView2) и Android (нативная
          оболочка).
        </Trans>
      </p>
      <p>
        <Trans>Сервер: собственный backend Ombrix, REST + Socket.IO.</Trans>
      </p>
      <p className="qz-settings__api">API: {getDefaultApiBase()}</p>
      <p>
        <Trans>Шифрование транспорта: HTTPS/TLS на стороне reverse proxy. Сквозное шифрование не включено.</Trans>
      </p>
      <div>
        <Button variant="ghost" size="sm" onClick={() => void checkServer()}>
          <Trans>Проверить связь с сервером</Trans>
        </Button>
      </div>
    </div>
  );
}
