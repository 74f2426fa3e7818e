import { useState } from "react";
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

const SECTIONS: ReadonlyArray<{ key: SectionKey; label: string; Icon: LucideIcon }> = [
  { key: "profile", label: "Профиль", Icon: UserIcon },
  { key: "appearance", label: "Вид", Icon: Palette },
  { key: "notifications", label: "Уведомления", Icon: BellRing },
  { key: "privacy", label: "Приватность", Icon: ShieldCheck },
  { key: "security", label: "Безопасность", Icon: KeyRound },
  { key: "about", label: "О приложении", Icon: Monitor },
];

/** The account and look settings; every opening starts afresh on the profile. */
export default function SettingsDialog() {
  const user = useAppStore((s) => s.user);
  const setDialog = useAppStore((s) => s.setDialog);
  const [section, setSection] = useState<SectionKey>("profile");
  if (!user) return null;
  return (
    <Modal open size="lg" title="Настройки" className="qz-settings-dialog" onClose={() => setDialog(null)}>
      <div className="qz-settings">
        <nav className="qz-settings__nav qz-scroll" aria-label="Разделы настроек">
          {SECTIONS.map(({ key, label, Icon }) => (
            <button
              key={key}
              type="button"
              className={cx("qz-settings__tab", section === key && "qz-settings__tab--on")}
              aria-current={section === key ? "page" : undefined}
              onClick={() => setSection(key)}
            >
              <Icon size={15} aria-hidden="true" />
              {label}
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
