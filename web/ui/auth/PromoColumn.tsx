import { Lock, ShieldCheck, Smartphone, Sparkles } from "lucide-react";
import { platformLabel } from "../../platform";
import { BrandMark } from "../elements";

export const signInFeatures = [
  { Icon: ShieldCheck, title: "Безопасно", text: "Argon2id, защищённые сессии" },
  { Icon: Sparkles, title: "Быстро", text: "Мгновенная доставка" },
  { Icon: Smartphone, title: "Синхронизация", text: "Все устройства, один аккаунт" },
  { Icon: Lock, title: "Удобно", text: "Простой и понятный интерфейс" },
] as const;

/** The brand column beside the sign-in card on wide windows. */
export function PromoColumn() {
  return (
    <section className="qz-promo">
      <BrandMark size={52} withText />
      <div className="qz-promo__body">
        <h1 className="qz-promo__heading">
          Один аккаунт.
          <br />
          Все ваши устройства.
        </h1>
        <p className="qz-promo__lead">
          Ombrix — собственный мессенджер с личными чатами, группами, вложениями и синхронизацией между вебом,
          Windows и Android. Данные остаются на вашем сервере.
        </p>
        <ul className="qz-promo__features">
          {signInFeatures.map(({ Icon, title, text }) => (
            <li key={title} className="qz-promo__feature">
              <Icon size={18} className="qz-promo__icon" aria-hidden="true" />
              <span className="qz-promo__feature-title">{title}</span>
              <span className="qz-promo__feature-text">{text}</span>
            </li>
          ))}
        </ul>
      </div>
      <p className="qz-promo__footer">{platformLabel()} · версия 1.0.0 · собственный сервер</p>
    </section>
  );
}
