import { t } from "@lingui/core/macro";
import { isApiError } from "../../core/api";
import { appState } from "../../core/store";

/** What a failed action says when the server gave no text of its own. */
export const actionFailedText = () => t`Не удалось выполнить действие`;

/**
 * The text a failure shows: the server's own message (in the interface's language, which every
 * request asks for) when it answered with one, otherwise the action's own text. A call that got no
 * answer at all fails with the browser's transport error, whose text ("Failed to fetch") never
 * reaches the user.
 */
export function errorText(error: unknown, fallback: string = actionFailedText()): string {
  return isApiError(error) && error.message.trim() ? error.message : fallback;
}

/** The failure as an error toast. */
export function reportFailure(error: unknown, fallback: string = actionFailedText()): void {
  appState().toast(errorText(error, fallback), undefined, "error");
}

/** Runs a server action; a failure becomes an error toast. Answers whether the action succeeded. */
export async function attempt(action: () => Promise<unknown>, fallback: string = actionFailedText()): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (error) {
    reportFailure(error, fallback);
    return false;
  }
}
