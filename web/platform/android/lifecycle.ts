import { shellService } from "./service";

export const addBackButtonListener = (listener: () => void) => shellService("app").addBackButtonListener(listener);
export const exitApp = () => shellService("app").exitApp();
