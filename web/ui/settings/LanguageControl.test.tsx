import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { User } from "@ombrix/protocol";
import { ApiError } from "../../core/api";
import { activeLanguage } from "../../core/i18n";
import { useAppStore } from "../../core/store";
import { LanguageControl } from "./LanguageControl";

const updateSettings = vi.hoisted(() => vi.fn());
vi.mock("../../core/api/catalogue", async (original) => ({
  ...(await original<object>()),
  usersApi: { updateSettings },
}));

const USER = { id: "me-000001", displayName: "Анна", language: "ru" } as User;

beforeEach(() => {
  useAppStore.setState({ user: USER, toasts: [] });
  updateSettings.mockReset();
});

describe("the language control", () => {
  it("switches the interface at once and saves the setting", async () => {
    updateSettings.mockImplementation(async (body: Partial<User>) => ({ ...USER, ...body }));
    render(<LanguageControl />);
    expect(screen.getByText("Язык")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "English" }));
    await screen.findByText("Language");
    expect(screen.getByRole("button", { name: "English" }).getAttribute("aria-pressed")).toBe("true");
    await vi.waitFor(() => expect(useAppStore.getState().user?.language).toBe("en"));
    expect(updateSettings).toHaveBeenCalledWith({ language: "en" });
  });

  it("goes back to the account's language when the server refuses the change", async () => {
    updateSettings.mockRejectedValue(new ApiError("Недопустимое значение", 400, "VALIDATION"));
    render(<LanguageControl />);
    fireEvent.click(screen.getByRole("button", { name: "English" }));
    await vi.waitFor(() => expect(useAppStore.getState().toasts.at(-1)?.tone).toBe("error"));
    await screen.findByText("Язык");
    expect(activeLanguage()).toBe("ru");
  });
});
