import { callHost, invokeHost } from "./host";
import { getPlatform, isDesktop } from "./platform";
import { loadSecureStorage } from "./android/load";

/** Key of the host's credential entry (target name `taluse-session.app.Ombrix.desktop`). */
export const HOST_TOKEN_KEY = "taluse-session";
/** Key in the Android shell's secure storage. */
export const MOBILE_TOKEN_KEY = "taluse.refresh-token";

/**
 * Where the refresh token lives on the native platforms. On the web the server keeps it in an
 * httpOnly cookie and nothing here touches any storage. No operation throws.
 */
export const refreshTokenStore = {
  /**
   * Whether a token is stored, where that is known before asking: the desktop host looks it up
   * at launch and marks the page it serves with the answer. Null when the page is not marked.
   */
  storedHint(): boolean | null {
    if (!isDesktop(getPlatform()) || typeof document === "undefined") return null;
    const mark = document.documentElement.dataset.storedSession;
    return mark === "yes" ? true : mark === "no" ? false : null;
  },

  async get(): Promise<string | null> {
    const platform = getPlatform();
    if (isDesktop(platform)) {
      const value = await callHost("secure_get_token", { key: HOST_TOKEN_KEY });
      return typeof value === "string" && value !== "" ? value : null;
    }
    if (platform === "android") {
      try {
        const value = await (await loadSecureStorage()).readSecret(MOBILE_TOKEN_KEY);
        return typeof value === "string" && value !== "" ? value : null;
      } catch {
        return null;
      }
    }
    return null;
  },

  /**
   * Keeps the token. Resolves false when the platform's store refused it (a locked or missing
   * keyring, a cancelled prompt), so the caller can say the session will not outlive the program.
   */
  async set(token: string): Promise<boolean> {
    const platform = getPlatform();
    if (isDesktop(platform)) {
      return (await invokeHost("secure_set_token", { key: HOST_TOKEN_KEY, value: token })).ok;
    }
    if (platform === "android") {
      try {
        await (await loadSecureStorage()).writeSecret(MOBILE_TOKEN_KEY, token);
      } catch {
        return false;
      }
    }
    return true;
  },

  async clear(): Promise<void> {
    const platform = getPlatform();
    if (isDesktop(platform)) {
      await callHost("secure_delete_token", { key: HOST_TOKEN_KEY });
    } else if (platform === "android") {
      try {
        await (await loadSecureStorage()).removeSecret(MOBILE_TOKEN_KEY);
      } catch {
        // Nothing to report: the caller signs out locally either way.
      }
    }
  },
};
