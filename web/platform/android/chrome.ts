import { shellService } from "./service";

export async function styleStatusBar(background: string): Promise<void> {
  const bar = shellService("statusBar");
  await bar.setStyle("dark");
  await bar.setBackgroundColor(background);
}

export const hideSplash = () => shellService("splashScreen").hide();
