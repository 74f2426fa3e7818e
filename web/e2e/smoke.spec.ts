import { expect, test } from "@playwright/test";

test("the web build mounts into the root element", async ({ page }) => {
  await page.goto("/");
  await expect(page.locator("#root > *")).toHaveCount(1);
  await expect(page).toHaveTitle("Ombrix");
});
