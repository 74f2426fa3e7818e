import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "@ombrix/protocol";
import { PREF_KEYS, removePreference, writePreference } from "../store/preferences";
import { useAppStore } from "../store/store";
import { deviceLanguage } from "./language";
import { i18n } from "./runtime";
import { activeLanguage, followUserLanguage, startLanguage, switchLanguage } from "./switch";
import { generateMessageId } from "@lingui/message-utils/generateMessageId";

/** A text of the interface as the code holds it, looked up in the active language. */
const shown = (text: string) => i18n._({ id: generateMessageId(text), message: [text] });
const anna = { id: "user-0001", displayName: "Анна", language: "en" } as User;

afterEach(() => {
  removePreference(PREF_KEYS.language);
  useAppStore.setState({ user: null });
  vi.unstubAllGlobals();
});

describe("the language of a device before sign-in", () => {
  it.each<[string | null, string[], string]>([
    ["en", ["ru-RU"], "en"], // the last language used here wins
    ["ru", ["en-US"], "ru"],
    [null, ["en-GB", "ru"], "en"],
    [null, ["de-DE", "en"], "en"], // the first language the interface speaks
    [null, ["uk", "ru-RU", "en"], "ru"],
    [null, ["fr"], "ru"],
    [null, [], "ru"],
    ["de", ["EN_us"], "en"], // an unknown stored value is ignored; tags in any case and separator
  ])("stored %s, browser %j: %s", (stored, preferred, expected) => {
    expect(deviceLanguage(stored, preferred)).toBe(expected);
  });
});

describe("switching", () => {
  it("loads the English catalogue on demand, marks the document and remembers the choice", async () => {
    await switchLanguage("en");
    expect(activeLanguage()).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(localStorage.getItem(PREF_KEYS.language)).toBe("en");
    expect(shown("Выберите чат")).toBe("Select a chat");
    await switchLanguage("ru");
    expect(shown("Выберите чат")).toBe("Выберите чат");
    expect(document.documentElement.lang).toBe("ru");
    expect(localStorage.getItem(PREF_KEYS.language)).toBe("ru");
  });

  it("lets the last of two overlapping switches win", async () => {
    const first = switchLanguage("en");
    const second = switchLanguage("ru");
    await Promise.all([first, second]);
    expect(activeLanguage()).toBe("ru");
    expect(localStorage.getItem(PREF_KEYS.language)).toBe("ru");
  });

  it("starts at once in Russian, and waits for the English texts on an English device", async () => {
    writePreference(PREF_KEYS.language, "ru");
    expect(startLanguage()).toBeNull();
    expect(activeLanguage()).toBe("ru");

    writePreference(PREF_KEYS.language, "en");
    const ready = startLanguage();
    expect(ready).not.toBeNull();
    await ready;
    expect(activeLanguage()).toBe("en");
  });

  it("follows the signed-in user's setting, also when it changes, and keeps it after sign-out", async () => {
    const stop = followUserLanguage();
    useAppStore.setState({ user: anna });
    await vi.waitFor(() => expect(activeLanguage()).toBe("en"));
    useAppStore.setState({ user: { ...anna, language: "ru" } });
    await vi.waitFor(() => expect(activeLanguage()).toBe("ru"));
    useAppStore.setState({ user: { ...anna, language: "en" } });
    await vi.waitFor(() => expect(activeLanguage()).toBe("en"));
    useAppStore.setState({ user: null });
    expect(activeLanguage()).toBe("en");
    expect(localStorage.getItem(PREF_KEYS.language)).toBe("en");
    stop();
    useAppStore.setState({ user: { ...anna, language: "ru" } });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(activeLanguage()).toBe("en");
  });
});
