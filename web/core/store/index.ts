export * from "./store";
export { applyTheme, applyTextScale } from "./look";
export { generateId } from "./ids";
export { PREF_KEYS, readPreference, writePreference, removePreference } from "./preferences";
