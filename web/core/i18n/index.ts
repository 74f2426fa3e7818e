export { LANGUAGES, SOURCE_LANGUAGE, deviceLanguage, isLanguage, type Language } from "./language";
export { activeLanguage, followUserLanguage, startLanguage, switchLanguage } from "./switch";
