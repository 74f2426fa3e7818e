import { afterEach, describe, expect, it, vi } from "vitest";

async function freshStore() {
  vi.resetModules();
  return (await import("./store")).useAppStore;
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("preferences read at start", () => {
  it.each<[string, Record<string, string>, { theme: string; textScale: number; soundEnabled: boolean }]>([
    ["nothing stored", {}, { theme: "system", textScale: 1, soundEnabled: true }],
    ["valid values", { "taluse.theme": "dark", "taluse.textScale": "0.85", "taluse.sound": "false" },
      { theme: "dark", textScale: 0.85, soundEnabled: false }],
    ["out-of-range scale, wrong-case theme, other sound text", { "taluse.theme": "Dark", "taluse.textScale": "1.5", "taluse.sound": "no" },
      { theme: "system", textScale: 1, soundEnabled: true }],
    ["a scale that is not a number", { "taluse.textScale": "big" }, { theme: "system", textScale: 1, soundEnabled: true }],
    ["an empty scale", { "taluse.textScale": "" }, { theme: "system", textScale: 1, soundEnabled: true }],
  ])("%s", async (_label, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect((await freshStore()).getState()).toMatchObject(expected);
  });

  it("setters write the preferences back", async () => {
    const store = await freshStore();
    store.getState().setTheme("light");
    store.getState().setTextScale(1.15);
    store.getState().setSoundEnabled(false);
    expect(localStorage.getItem("taluse.theme")).toBe("light");
    expect(localStorage.getItem("taluse.textScale")).toBe("1.15");
    expect(localStorage.getItem("taluse.sound")).toBe("false");
    expect((await freshStore()).getState()).toMatchObject({ theme: "light", textScale: 1.15, soundEnabled: false });
  });
});

describe("actions", () => {
  it("setTyping moves a user to the end, and an empty name removes them", async () => {
    const store = await freshStore();
    const { setTyping, clearTyping } = store.getState();
    setTyping("chat-1", { userId: "u1", displayName: "Анна", at: 1 });
    setTyping("chat-1", { userId: "u2", displayName: "Борис", at: 2 });
    setTyping("chat-1", { userId: "u1", displayName: "Анна", at: 3 });
    expect(store.getState().typing["chat-1"]).toEqual([
      { userId: "u2", displayName: "Борис", at: 2 },
      { userId: "u1", displayName: "Анна", at: 3 },
    ]);
    const before = store.getState().typing;
    setTyping("chat-1", { userId: "u2", displayName: "", at: 4 });
    expect(store.getState().typing["chat-1"]).toEqual([{ userId: "u1", displayName: "Анна", at: 3 }]);
    expect(before["chat-1"]).toHaveLength(2);
    clearTyping("chat-1", "u1");
    expect(store.getState().typing).toEqual({ "chat-1": [] });
  });

  it("toasts leave 4200 ms after each was raised, and a dismissed one is not dismissed twice", async () => {
    vi.useFakeTimers();
    const store = await freshStore();
    store.getState().toast("первый", undefined, "info");
    vi.advanceTimersByTime(1000);
    store.getState().toast("второй", "подробно", "error");
    expect(store.getState().toasts.map((t) => t.title)).toEqual(["первый", "второй"]);
    vi.advanceTimersByTime(3200);
    expect(store.getState().toasts.map((t) => t.title)).toEqual(["второй"]);
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.getState().dismissToast(store.getState().toasts[0]!.id);
    vi.advanceTimersByTime(1000);
    expect(store.getState().toasts).toEqual([]);
    expect(listener).toHaveBeenCalledTimes(1);
    unsubscribe();
  });

  it("the same notice raised again counts up on the shown toast and stays 4200 ms from its last raise", async () => {
    vi.useFakeTimers();
    const store = await freshStore();
    const { toast } = store.getState();
    toast("Нет связи", undefined, "error");
    vi.advanceTimersByTime(3000);
    toast("Нет связи", undefined, "error");
    toast("Нет связи", undefined, "error");
    // Same title, other tone or description: another notice.
    toast("Нет связи", undefined, "info");
    toast("Нет связи", "подробно", "error");
    expect(store.getState().toasts.map((t) => [t.title, t.description, t.tone, t.count])).toEqual([
      ["Нет связи", undefined, "error", 3],
      ["Нет связи", undefined, "info", 1],
      ["Нет связи", "подробно", "error", 1],
    ]);
    vi.advanceTimersByTime(4199);
    expect(store.getState().toasts).toHaveLength(3);
    vi.advanceTimersByTime(1);
    expect(store.getState().toasts).toEqual([]);
  });

  it("openChat and closeChat reset the panel and the narrow-window list", async () => {
    const store = await freshStore();
    store.getState().setInfoOpen(true);
    store.getState().openChat("chat-1");
    expect(store.getState()).toMatchObject({ activeChatId: "chat-1", infoOpen: false, mobileListVisible: false });
    store.getState().setInfoOpen(true);
    store.getState().closeChat();
    expect(store.getState()).toMatchObject({ activeChatId: null, infoOpen: false, mobileListVisible: true });
  });
});
