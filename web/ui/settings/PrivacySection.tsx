import { useId } from "react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { useLingui } from "@lingui/react/macro";
import type { Privacy, User } from "@ombrix/protocol";
import { SegmentedControl, SwitchRow } from "../elements";
import { saveSetting } from "./settingsWrites";

const AUDIENCE: ReadonlyArray<{ value: Privacy; label: MessageDescriptor }> = [
  { value: "everyone", label: msg({ message: "Все", context: "who may see" }) },
  { value: "contacts", label: msg({ message: "Контакты", context: "who may see" }) },
  { value: "nobody", label: msg({ message: "Никто", context: "who may see" }) },
];

function AudienceChoice({ caption, value, onChange }: { caption: string; value: Privacy; onChange: (v: Privacy) => void }) {
  const captionId = useId();
  const { t } = useLingui();
  const options = AUDIENCE.map(({ value, label }) => ({ value, label: t(label) }));
  return (
    <div role="group" aria-labelledby={captionId} className="qz-settings__group">
      <p className="qz-settings__caption" id={captionId}>
        {caption}
      </p>
      <SegmentedControl value={value} options={options} onChange={onChange} />
    </div>
  );
}

/** Each control sends only its own field and shows what the server holds. */
export function PrivacySection({ user }: { user: User }) {
  const { t } = useLingui();
  return (
    <div className="qz-settings__stack">
      <AudienceChoice
        caption={t`Кто видит, что я в сети`}
        value={user.presencePrivacy}
        onChange={(next) => void saveSetting({ presencePrivacy: next })}
      />
      <AudienceChoice
        caption={t`Кто видит время последнего визита`}
        value={user.lastSeenPrivacy}
        onChange={(next) => void saveSetting({ lastSeenPrivacy: next })}
      />
      <SwitchRow
        label={t`Отправлять отметки о прочтении`}
        description={t`Если выключить, собеседник не увидит двойные галочки`}
        checked={user.readReceipts}
        onChange={(next) => void saveSetting({ readReceipts: next })}
      />
    </div>
  );
}
