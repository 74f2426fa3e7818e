import { renderToStaticMarkup } from "react-dom/server";
import { i18n, LANGUAGES, loadLanguage, type Language } from "../../core/i18n";
import { SignInScreen } from "../auth/SignInScreen";
import { PRERENDERED_CLASS } from "./prerendered";

/**
 * The sign-in screen as static markup in one language, for the desktop page to show before its
 * scripts have run. Made at build time, where nothing of the host is known yet.
 */
export function signInMarkup(language: Language = "ru"): string {
  const before = i18n.locale;
  i18n.activate(language);
  try {
    return renderToStaticMarkup(
      <div className={PRERENDERED_CLASS} lang={language}>
        <SignInScreen />
      </div>,
    );
  } finally {
    i18n.activate(before);
  }
}

/** The screen in every language; the page's style sheet shows the one of the device (prerendered.css). */
export async function signInMarkupAllLanguages(): Promise<string> {
  await Promise.all(LANGUAGES.map(loadLanguage));
  return LANGUAGES.map(signInMarkup).join("");
}
