import { useState } from "react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { useLingui } from "@lingui/react/macro";
import { BellRing, KeyRound, Monitor, Palette, ShieldCheck, User as UserIcon, type LucideIcon } from "lucide-react";
import { useAppStore } from "../../core/store";
import { Modal, cx } from "../elements";
import { AboutSection } from "./AboutSection";
import { AppearanceSection } from "./AppearanceSection";
import { NotificationsSection } from "./NotificationsSection";
import { PrivacySection } from "./PrivacySection";
import { ProfileSection } from "./ProfileSection";
import { SecuritySection } from "./SecuritySection";

type SectionKey = "profile" | "appearance" | "notifications" | "privacy" | "security" | "about";

const SECTIONS: ReadonlyArray<{ key: SectionKey; label: MessageDescriptor; Icon: LucideIcon }> = [
  { key: "profile", label: msg`Профиль`, Icon: UserIcon },
  { key: "appearance", label: msg`Вид`, Icon: Palette },
  { key: "notifications", label: msg`Уведомления`, Icon: BellRing },
  { key: "privacy", label: msg`Приватность`, Icon: ShieldCheck },
  { key: "security", label: msg`Безопасность`, Icon: KeyRound },
  { key: "about", label: msg`О приложении`, Icon: Monitor },
];

/** The account and look settings; every opening starts afresh on the profile. */
export default function SettingsDialog() {
  const user = useAppStore((s) => s.user);
  const setDialog = useAppStore((s) => s.setDialog);
  const [section, setSection] = useState<SectionKey>("profile");
  const { t } = useLingui();
  if (!user) return null;
  return (
    <Modal open size="lg" title={t`Настройки`} className="qz-settings-dialog" onClose={() => setDialog(null)}>
      <div className="qz-settings">
        <nav className="qz-settings__nav qz-scroll" aria-label={t`Разделы настроек`}>
          {SECTIONS.map(({ key, label, Icon }) => (
            <button
              key={key}
              type="button"
              className={cx("qz-settings__tab", section === key && "qz-settings__tab--on")}
              aria-current={section === key ? "page" : undefined}
              onClick={() => setSection(key)}
            >
              <Icon size={15} aria-hidden="true" />
              {t(label)}
            </button>
          ))}
        </nav>
        <div className="qz-settings__content">
          {section === "profile" && <ProfileSection user={user} />}
          {section === "appearance" && <AppearanceSection />}
          {section === "notifications" && <NotificationsSection user={user} />}
          {section === "privacy" && <PrivacySection user={user} />}
          {section === "security" && <SecuritySection />}
          {section === "about" && <AboutSection />}
        </div>
      </div>
    </Modal>
  );
}
