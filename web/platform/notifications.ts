import { callHost } from "./host";
import { getPlatform, isDesktop } from "./platform";

export const NOTIFICATION_ICON = "/icons/icon-192.png";

export interface NotificationRequest {
  title: string;
  body: string;
  tag?: string;
  data?: unknown;
  silent?: boolean;
}

export type PermissionAnswer = "granted" | "denied" | "default" | "unsupported";

function pageNotification(): typeof Notification | null {
  return typeof Notification === "undefined" ? null : Notification;
}

/** Shows a system notification where the platform can; never throws and never reports failure. */
export async function presentNotification(request: NotificationRequest): Promise<void> {
  const { title, body, tag, data, silent } = request;
  try {
    if (isDesktop(getPlatform())) {
      if ((await callHost("notify", { title, body })) === true) return;
    }
    const Page = pageNotification();
    if (!Page || Page.permission !== "granted") return;
    const registration =
      typeof navigator !== "undefined" && navigator.serviceWorker
        ? await navigator.serviceWorker.getRegistration()
        : undefined;
    if (registration) {
      // The offline shell hands `data` back when the notification is clicked.
      await registration.showNotification(title, { body, tag, data, silent, icon: NOTIFICATION_ICON });
      return;
    }
    new Page(title, { body, tag, silent, icon: NOTIFICATION_ICON });
  } catch {
    // Notifications are best effort.
  }
}

export async function requestNotificationPermission(): Promise<PermissionAnswer> {
  const Page = pageNotification();
  if (!Page) return "unsupported";
  try {
    if (Page.permission === "granted") return "granted";
    return await Page.requestPermission();
  } catch {
    return "denied";
  }
}
