import { Check } from "lucide-react";
import { platformLabel } from "../../platform";
import { chatsApi, getDefaultApiBase } from "../../core/api";
import { appState } from "../../core/store";
import { Button } from "../elements";

/** What the program is and where it talks to. */
export function AboutSection() {
  const platform = platformLabel();
  const checkServer = async () => {
    try {
      const { total } = await chatsApi.unread();
      appState().toast(`Непрочитанных: ${total}`, undefined, "info");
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
          <p className="qz-settings__version">Версия 1.0.0 · сборка 1</p>
        </div>
      </div>
      <p>Платформа: {platform}</p>
      <p>
        Клиент: один интерфейсный бандл на React для веба, Windows (оболочка на WebView2) и Android (нативная
        оболочка).
      </p>
      <p>Сервер: собственный backend Ombrix, REST + Socket.IO.</p>
      <p className="qz-settings__api">API: {getDefaultApiBase()}</p>
      <p>Шифрование транспорта: HTTPS/TLS на стороне reverse proxy. Сквозное шифрование не включено.</p>
      <div>
        <Button variant="ghost" size="sm" onClick={() => void checkServer()}>
          Проверить связь с сервером
        </Button>
      </div>
    </div>
  );
}
