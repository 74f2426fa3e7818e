import type { User } from "@ombrix/protocol";
import { requestNotificationPermission } from "../../platform";
import { appState } from "../../core/store";
import { Button, SwitchRow } from "../elements";
import { saveSetting } from "./settingsWrites";

export function NotificationsSection({ user }: { user: User }) {
  const askPermission = async () => {
    const answer = await requestNotificationPermission();
    const toast = appState().toast;
    if (answer === "granted") toast("Уведомления разрешены", undefined, "success");
    else if (answer === "unsupported") toast("Браузер не поддерживает уведомления", undefined, "info");
    else toast("Разрешение не выдано", undefined, "info");
  };
  return (
    <div className="qz-settings__stack">
      <SwitchRow
        label="Уведомления о сообщениях"
        description="Системные уведомления, когда чат не открыт"
        checked={user.notifyMessages}
        // The switch moves when the server's answer has replaced the user.
        onChange={(next) => void saveSetting({ notifyMessages: next })}
      />
      <div>
        <Button variant="secondary" size="sm" onClick={() => void askPermission()}>
          Запросить разрешение браузера
        </Button>
      </div>
      <p className="qz-settings__note">
        На Android фоновые push-уведомления требуют FCM и google-services.json — в этой сборке они не подключены.
        Уведомления работают, пока приложение активно.
      </p>
    </div>
  );
}
