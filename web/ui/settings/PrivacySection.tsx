import { useId } from "react";
import type { Privacy, User } from "@ombrix/protocol";
import { SegmentedControl, SwitchRow } from "../elements";
import { saveSetting } from "./settingsWrites";

const AUDIENCE: ReadonlyArray<{ value: Privacy; label: string }> = [
  { value: "everyone", label: "Все" },
  { value: "contacts", label: "Контакты" },
  { value: "nobody", label: "Никто" },
];

function AudienceChoice({ caption, value, onChange }: { caption: string; value: Privacy; onChange: (v: Privacy) => void }) {
  const captionId = useId();
  return (
    <div role="group" aria-labelledby={captionId} className="qz-settings__group">
      <p className="qz-settings__caption" id={captionId}>
        {caption}
      </p>
      <SegmentedControl value={value} options={AUDIENCE} onChange={onChange} />
    </div>
  );
}

/** Each control sends only its own field and shows what the server holds. */
export function PrivacySection({ user }: { user: User }) {
  return (
    <div className="qz-settings__stack">
      <AudienceChoice
        caption="Кто видит, что я в сети"
        value={user.presencePrivacy}
        onChange={(next) => void saveSetting({ presencePrivacy: next })}
      />
      <AudienceChoice
        caption="Кто видит время последнего визита"
        value={user.lastSeenPrivacy}
        onChange={(next) => void saveSetting({ lastSeenPrivacy: next })}
      />
      <SwitchRow
        label="Отправлять отметки о прочтении"
        description="Если выключить, собеседник не увидит двойные галочки"
        checked={user.readReceipts}
        onChange={(next) => void saveSetting({ readReceipts: next })}
      />
    </div>
  );
}
