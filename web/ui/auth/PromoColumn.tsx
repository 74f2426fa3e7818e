import { msg } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { Lock, ShieldCheck, Smartphone, Sparkles } from "lucide-react";
import { platformLabel } from "../../platform";
import { BrandMark } from "../elements";

export const signInFeatures = [
  { key: "secure", Icon: ShieldCheck, title: msg`Безопасно`, text: msg`Argon2id, защищённые сессии` },
  { key: "fast", Icon: Sparkles, title: msg`Быстро`, text: msg`Мгновенная доставка` },
  { key: "sync", Icon: Smartphone, title: msg`Синхронизация`, text: msg`Все устройства, один аккаунт` },
  { key: "simple", Icon: Lock, title: msg`Удобно`, text: msg`Простой и понятный интерфейс` },
] as const;

/** The brand column beside the sign-in card on wide windows. */
export function PromoColumn() {
  const { i18n } = useLingui();
  const platform = platformLabel();
  return (
    <section className="qz-promo">
      <BrandMark size={52} withText />
      <div className="qz-promo__body">
        <h1 className="qz-promo__heading">
          <Trans>
            Один аккаунт.
            <br />
            Все ваши устройства.
          </Trans>
        </h1>
        <p className="qz-promo__lead">
          <Trans>
            Ombrix — собственный мессенджер с личными чатами, группами, вложениями и синхронизацией между вебом,
            Windows и Android. Данные остаются на вашем сервере.
          </Trans>
        </p>
        <ul className="qz-promo__features">
          {signInFeatures.map(({ key, Icon, title, text }) => (
            <li key={key} className="qz-promo__feature">
              <Icon size={18} className="qz-promo__icon" aria-hidden="true" />
              <span className="qz-promo__feature-title">{i18n._(title)}</span>
              <span className="qz-promo__feature-text">{i18n._(text)}</span>
            </li>
          ))}
        </ul>
      </div>
      <p className="qz-promo__footer">
        <Trans>{platform} · версия 1.0.0 · собственный сервер</Trans>
      </p>
    </section>
  );
}
