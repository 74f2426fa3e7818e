import type { UpdateSettingsBody } from "@ombrix/protocol";
import { usersApi } from "../../core/api";
import { appState } from "../../core/store";
import { reportFailure } from "../elements";

/** Sends one changed account setting; the answer becomes the signed-in user. */
export async function saveSetting(body: UpdateSettingsBody): Promise<void> {
  try {
    appState().setUser(await usersApi.updateSettings(body));
  } catch (error) {
    reportFailure(error);
  }
}
