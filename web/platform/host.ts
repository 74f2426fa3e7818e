/** The bridge the desktop host defines on the page before any page script runs. */
export interface HostBridge {
  invoke?: (command: string, args: Record<string, unknown>) => unknown;
  /** The host's operating system, "windows" or "linux"; hosts that do not say are Windows hosts. */
  os?: unknown;
}

/**
 * The smallest view of the Android shell's bridge the interface needs. The services are reached only
 * through the lazily loaded modules in `android/`.
 */
export interface MobileShellBridge {
  isNativePlatform?: () => boolean;
  services?: Partial<MobileShellServices>;
}

export interface MobileShellServices {
  secureStorage: {
    get(key: string): Promise<string | null>;
    set(key: string, value: string): Promise<void>;
    remove(key: string): Promise<void>;
  };
  statusBar: {
    setStyle(style: "dark" | "light"): Promise<void>;
    setBackgroundColor(color: string): Promise<void>;
  };
  splashScreen: { hide(): Promise<void> };
  app: {
    addBackButtonListener(listener: () => void): Promise<{ remove(): void }>;
    exitApp(): Promise<void>;
  };
  haptics: { impact(style: "light" | "medium" | "heavy"): Promise<void> };
}

interface PlatformGlobals {
  __HOST_BRIDGE__?: HostBridge;
  __MOBILE_SHELL__?: MobileShellBridge;
}

function globals(): PlatformGlobals | null {
  return typeof window === "undefined" ? null : (window as unknown as PlatformGlobals);
}

export function hostBridge(): HostBridge | null {
  return globals()?.__HOST_BRIDGE__ ?? null;
}

export function mobileShellBridge(): MobileShellBridge | null {
  return globals()?.__MOBILE_SHELL__ ?? null;
}

/** A host call's outcome; `ok` is false when there is no bridge or the host refused the call. */
export type HostOutcome = { ok: true; value: unknown } | { ok: false };

/** Calls one host command and tells a refusal apart from a null answer. Never throws. */
export async function invokeHost(command: string, args: Record<string, unknown>): Promise<HostOutcome> {
  try {
    const bridge = hostBridge();
    if (!bridge || typeof bridge.invoke !== "function") return { ok: false };
    return { ok: true, value: (await bridge.invoke(command, args)) ?? null };
  } catch {
    return { ok: false };
  }
}

/**
 * Calls one host command. The host's failures become null so that callers never have to guard
 * against a rejected call: a missing answer and a failed one are treated alike.
 */
export async function callHost(command: string, args: Record<string, unknown>): Promise<unknown> {
  const outcome = await invokeHost(command, args);
  return outcome.ok ? outcome.value : null;
}
