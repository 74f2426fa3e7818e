import { afterEach, describe, expect, it } from "vitest";
import { ApiError } from "../../core/api";
import { useAppStore } from "../../core/store";
import { attempt, errorText } from "./failure";

afterEach(() => useAppStore.setState({ toasts: [] }));

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["the server's own message", new ApiError("Чат не найден", 404, "NOT_FOUND"), "Чат не найден"],
    ["a server error without text", new ApiError("  ", 500), "Сохранить не удалось"],
    // What fetch raises when the server cannot be reached at all.
    ["the browser's transport error", new TypeError("Failed to fetch"), "Сохранить не удалось"],
    ["any other error", new Error("NetworkError when attempting to fetch resource."), "Сохранить не удалось"],
    ["something that is no error", "boom", "Сохранить не удалось"],
  ])("%s", (_label, error, expected) => {
    expect(errorText(error, "Сохранить не удалось")).toBe(expected);
  });

  it("falls back to the general action text", () => {
    expect(errorText(new TypeError("Failed to fetch"))).toBe("Не удалось выполнить действие");
  });
});

describe("attempt", () => {
  it("answers false and raises one error toast in Russian when the call got no answer", async () => {
    const done = await attempt(() => Promise.reject(new TypeError("Failed to fetch")), "Не удалось завершить сессию");
    expect(done).toBe(false);
    expect(useAppStore.getState().toasts).toMatchObject([{ title: "Не удалось завершить сессию", tone: "error" }]);
  });

  it("answers true and raises nothing when the call succeeds", async () => {
    expect(await attempt(() => Promise.resolve(1))).toBe(true);
    expect(useAppStore.getState().toasts).toEqual([]);
  });
});
