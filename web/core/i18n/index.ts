export { LANGUAGES, SOURCE_LANGUAGE, deviceLanguage, isLanguage, type Language } from "./language";
export { activeLanguage, followUserLanguage, loadLanguage, startLanguage, switchLanguage, useLanguage } from "./switch";
export { i18n } from "./runtime";
