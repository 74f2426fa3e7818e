import type { AuthResult } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { activeLanguage } from "../../core/i18n";
import { establishSession } from "../../core/session";
import { appState } from "../../core/store";

/**
 * Signs in a just-confirmed account in the language its sign-up form spoke: the account is made
 * with the server's default language, which would otherwise switch the interface away from the
 * language the person chose to register in.
 */
export function startNewAccount(result: AuthResult, remember: boolean): void {
  const language = activeLanguage();
  const user = result.user;
  if (!user || user.language === undefined || user.language === language) {
    establishSession(result, remember);
    return;
  }
  establishSession({ ...result, user: { ...user, language } }, remember);
  usersApi.updateSettings({ language }).then(
    (updated) => {
      if (appState().user?.id === updated.id) appState().setUser(updated);
    },
    // Not saved: this session keeps the form's language, and the next start shows the account's.
    () => undefined,
  );
}
