// Each shell facility is its own chunk, fetched the first time an Android operation needs it, so the
// Windows and web builds never load them.
export const loadSecureStorage = () => import("./secureStorage");
export const loadChrome = () => import("./chrome");
export const loadLifecycle = () => import("./lifecycle");
export const loadHaptics = () => import("./haptics");
