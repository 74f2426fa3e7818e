import { Trans, useLingui } from "@lingui/react/macro";
import type { User } from "@ombrix/protocol";
import { requestNotificationPermission } from "../../platform";
import { appState } from "../../core/store";
import { Button, SwitchRow } from "../elements";
import { saveSetting } from "./settingsWrites";

export function NotificationsSection({ user }: { user: User }) {
  const { t } = useLingui();
  const askPermission = async () => {
    const answer = await requestNotificationPermission();
    const toast = appState().toast;
    if (answer === "granted") toast(t`Уведомления разрешены`, undefined, "success");
    else if (answer === "unsupported") toast(t`Браузер не поддерживает уведомления`, undefined, "info");
    else toast(t`Разрешение не выдано`, undefined, "info");
  };
  return (
    <div className="qz-settings__stack">
      <SwitchRow
        label={t`Уведомления о сообщениях`}
        description={t`Системные уведомления, когда чат не открыт`}
        checked={user.notifyMessages}
        // The switch moves when the server's answer has replaced the user.
        onChange={(next) => void saveSetting({ notifyMessages: next })}
      />
      <div>
        <Button variant="secondary" size="sm" onClick={() => void askPermission()}>
          <Trans>Запросить разрешение браузера</Trans>
        </Button>
      </div>
      <p className="qz-settings__note">
        <Trans>
          На Android фоновые push-уведомления требуют FCM и google-services.json — в этой сборке они не подключены.
          Уведомления работают, пока приложение активно.
        </Trans>
      </p>
    </div>
  );
}
