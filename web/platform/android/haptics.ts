import { shellService } from "./service";

export const lightImpact = () => shellService("haptics").impact("light");
