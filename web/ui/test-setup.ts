import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { i18n } from "../core/i18n/runtime";

// Unmount what a component test rendered, so each test starts from an empty document.
afterEach(() => cleanup());
// The tests run on a Russian device unless they say otherwise (happy-dom reports English).
if (typeof navigator !== "undefined") {
  Object.defineProperty(navigator, "languages", { value: ["ru-RU", "ru"], configurable: true });
  Object.defineProperty(navigator, "language", { value: "ru-RU", configurable: true });
}
// A test that switched to English leaves the next one in Russian, the language the texts are written in.
afterEach(() => {
  if (i18n.locale !== "ru") i18n.activate("ru");
});
