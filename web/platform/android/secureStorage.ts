import { shellService } from "./service";

export const readSecret = (key: string) => shellService("secureStorage").get(key);
export const writeSecret = (key: string, value: string) => shellService("secureStorage").set(key, value);
export const removeSecret = (key: string) => shellService("secureStorage").remove(key);
