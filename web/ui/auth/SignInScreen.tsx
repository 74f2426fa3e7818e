import { Trans } from "@lingui/react/macro";
import { BrandMark } from "../elements";
import { useStoredLook } from "../shell/useStoredLook";
import { AuthCard } from "./AuthCard";
import { PromoColumn } from "./PromoColumn";
import { ServerAddressPanel } from "./ServerAddressPanel";

/** The face shown while nobody is signed in. */
export function SignInScreen() {
  // A previous session may have left the user's own look on the document; go back to the stored one.
  useStoredLook();
  return (
    <div className="qz-signin">
      <PromoColumn />
      <div className="qz-signin__main qz-scroll">
        <div className="qz-signin__column">
          <div className="qz-signin__brand">
            <BrandMark size={40} withText />
          </div>
          <div className="qz-signin__card">
            <AuthCard />
            <ServerAddressPanel />
          </div>
          <p className="qz-signin__note">
            <Trans>
              Входя в Ombrix, вы используете собственный сервер проекта. Пароли хранятся в виде Argon2id-хешей, сессии
              защищены httpOnly-cookie (веб) и системным хранилищем (Windows и Android).
            </Trans>
          </p>
        </div>
      </div>
    </div>
  );
}
