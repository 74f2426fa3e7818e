import { afterEach, describe, expect, it, vi } from "vitest";

async function freshApiBase() {
  vi.resetModules();
  return import("./apiBase");
}

afterEach(() => localStorage.clear());

describe("server base address", () => {
  it("starts from the stored override when it is not blank", async () => {
    localStorage.setItem("taluse.apiBase", "  https://chat.example.org/api// ");
    expect((await freshApiBase()).getApiBase()).toBe("https://chat.example.org/api");
    localStorage.setItem("taluse.apiBase", "   ");
    expect((await freshApiBase()).getApiBase()).toBe("/api");
  });

  it("falls back to the default when the preference store fails", async () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect((await freshApiBase()).getApiBase()).toBe("/api");
    spy.mockRestore();
  });

  it("stores a trimmed address, the default for blanks, and forgets it on reset", async () => {
    const base = await freshApiBase();
    base.setApiBase("  http://192.168.1.20:4000/api//  ");
    expect(base.getApiBase()).toBe("http://192.168.1.20:4000/api");
    expect(localStorage.getItem("taluse.apiBase")).toBe("http://192.168.1.20:4000/api");
    base.setApiBase("   ");
    expect(base.getApiBase()).toBe("/api");
    expect(localStorage.getItem("taluse.apiBase")).toBe("/api");
    base.setApiBase("http://x.test/api");
    base.resetApiBase();
    expect(base.getApiBase()).toBe(base.getDefaultApiBase());
    expect(localStorage.getItem("taluse.apiBase")).toBeNull();
  });

  it("derives the realtime origin and media addresses from the base", async () => {
    const base = await freshApiBase();
    expect(base.getSocketOrigin()).toBe(location.origin);
    expect(base.resolveMediaUrl("//files/a.png")).toBe("/files/a.png");
    expect(base.resolveMediaUrl("https://cdn.test/a.png")).toBe("https://cdn.test/a.png");

    base.setApiBase("http://10.0.0.5:4000/api");
    expect(base.getSocketOrigin()).toBe("http://10.0.0.5:4000");
    expect(base.resolveMediaUrl("//files/a.png")).toBe("http://10.0.0.5:4000/api/files/a.png");
    expect(base.resolveMediaUrl("http://other.test/b")).toBe("http://other.test/b");
  });
});
