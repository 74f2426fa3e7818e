import type { UpdateSettingsBody } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { errorText } from "../sidebar/chatWrites";

/** Sends one changed account setting; the answer becomes the signed-in user. */
export async function saveSetting(body: UpdateSettingsBody): Promise<void> {
  try {
    appState().setUser(await usersApi.updateSettings(body));
  } catch (error) {
    appState().toast(errorText(error), undefined, "error");
  }
}

/** Runs a server action and reports a failure as an error toast; true when it succeeded. */
export async function attempt(action: () => Promise<unknown>): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (error) {
    appState().toast(errorText(error), undefined, "error");
    return false;
  }
}
