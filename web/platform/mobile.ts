import { getPlatform } from "./platform";
import { loadHaptics, loadLifecycle } from "./android/load";

/**
 * Hooks the Android back button. `handler` returns false when the interface had nothing to close;
 * the app is then left. The returned function removes the hook (also before it is in place).
 */
export function onBackButton(handler: () => boolean): () => void {
  if (getPlatform() !== "android") return () => {};
  let removed = false;
  let subscription: { remove(): void } | null = null;
  void (async () => {
    try {
      const lifecycle = await loadLifecycle();
      const sub = await lifecycle.addBackButtonListener(() => {
        let handled = true;
        try {
          handled = handler();
        } catch {
          handled = true;
        }
        if (!handled) lifecycle.exitApp().catch(() => {});
      });
      if (removed) sub.remove();
      else subscription = sub;
    } catch {
      // Without the subscription the back button keeps its default behaviour.
    }
  })();
  return () => {
    removed = true;
    try {
      subscription?.remove();
    } catch {
      // Already gone.
    }
    subscription = null;
  };
}

/** Requests one light vibration in the background; nothing happens off Android or on failure. */
export function hapticTap(): void {
  if (getPlatform() !== "android") return;
  loadHaptics()
    .then((haptics) => haptics.lightImpact())
    .catch(() => {});
}
