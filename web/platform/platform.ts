import { t } from "@lingui/core/macro";
import { hostBridge, mobileShellBridge } from "./host";

export type PlatformName = "windows" | "linux" | "android" | "web";

/** The desktop host's platforms: they behave alike and differ only in name and label. */
export function isDesktop(platform: string): platform is "windows" | "linux" {
  return platform === "windows" || platform === "linux";
}

function isNativeShell(): boolean {
  try {
    return mobileShellBridge()?.isNativePlatform?.() === true;
  } catch {
    return false;
  }
}

/** Recomputed on every call: the bridges may appear after the module was loaded. */
export function getPlatform(): PlatformName {
  const host = hostBridge();
  if (host) return host.os === "linux" ? "linux" : "windows";
  if (isNativeShell()) return "android";
  return "web";
}

export function platformLabel(platform: string = getPlatform()): string {
  if (platform === "windows") return "Windows";
  if (platform === "linux") return "Linux";
  if (platform === "android") return "Android";
  return t`Веб`;
}
