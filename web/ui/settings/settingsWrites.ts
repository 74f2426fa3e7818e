import { t } from "@lingui/core/macro";
import type { UpdateSettingsBody } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { reportFailure } from "../elements";

/**
 * Sends one changed account setting; the answer becomes the signed-in user. A change the server did
 * not take is undone by `undo` (for settings applied before the answer) and told as an error toast,
 * so the screen never shows a value that the next start would silently replace.
 */
export async function saveSetting(body: UpdateSettingsBody, undo?: () => void): Promise<boolean> {
  try {
    appState().setUser(await usersApi.updateSettings(body));
    return true;
  } catch (error) {
    undo?.();
    reportFailure(error, t`Не удалось сохранить настройку`);
    return false;
  }
}
