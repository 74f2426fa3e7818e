import { t } from "@lingui/core/macro";
import type { Attachment } from "@ombrix/protocol";
import { fetchMedia } from "../../core/api";
import { reportFailure } from "../elements";

/**
 * Saves an attachment under its own name. The bytes go through a blob address because a download
 * name is ignored for another origin's address (the desktop page and the server differ).
 */
export async function saveMedia(attachment: Pick<Attachment, "url" | "fileName">): Promise<void> {
  try {
    const blob = await fetchMedia(attachment.url);
    const href = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = href;
    link.download = attachment.fileName;
    link.rel = "noopener";
    document.body.append(link);
    link.click();
    link.remove();
    // The download has taken the bytes by the next task; the address is no longer needed.
    setTimeout(() => URL.revokeObjectURL(href), 1000);
  } catch (error) {
    reportFailure(error, t`Не удалось скачать файл`);
  }
}
