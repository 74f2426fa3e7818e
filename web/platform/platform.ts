import { hostBridge, mobileShellBridge } from "./host";

export type PlatformName = "windows" | "android" | "web";

function isNativeShell(): boolean {
  try {
    return mobileShellBridge()?.isNativePlatform?.() === true;
  } catch {
    return false;
  }
}

/** Recomputed on every call: the bridges may appear after the module was loaded. */
export function getPlatform(): PlatformName {
  if (hostBridge()) return "windows";
  if (isNativeShell()) return "android";
  return "web";
}

export function platformLabel(platform: string = getPlatform()): string {
  if (platform === "windows") return "Windows";
  if (platform === "android") return "Android";
  return "Веб";
}
