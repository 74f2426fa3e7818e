import { renderToStaticMarkup } from "react-dom/server";
import { SignInScreen } from "../auth/SignInScreen";
import { PRERENDERED_CLASS } from "./prerendered";

/**
 * The sign-in screen as static markup, for the desktop page to show before its scripts have run.
 * Made at build time, where nothing of the host is known yet.
 */
export function signInMarkup(): string {
  return renderToStaticMarkup(
    <div className={PRERENDERED_CLASS}>
      <SignInScreen />
    </div>,
  );
}
