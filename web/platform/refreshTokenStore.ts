import { callHost } from "./host";
import { getPlatform } from "./platform";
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
  async get(): Promise<string | null> {
    const platform = getPlatform();
    if (platform === "windows") {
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

  async set(token: string): Promise<void> {
    const platform = getPlatform();
    if (platform === "windows") {
      await callHost("secure_set_token", { key: HOST_TOKEN_KEY, value: token });
    } else if (platform === "android") {
      try {
        await (await loadSecureStorage()).writeSecret(MOBILE_TOKEN_KEY, token);
      } catch {
        // A token that could not be stored is simply missing at the next start.
      }
    }
  },

  async clear(): Promise<void> {
    const platform = getPlatform();
    if (platform === "windows") {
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
