import { Trans } from "@lingui/react/macro";
import { BrandMark } from "../elements";

export function BootScreen() {
  return (
    <div className="qz-boot">
      <BrandMark size={56} />
      <div className="qz-boot__track">
        <div className="qz-boot__bar qz-anim-pulse" />
      </div>
      <p className="qz-boot__text">
        <Trans>Подключаемся к серверу Ombrix…</Trans>
      </p>
    </div>
  );
}
