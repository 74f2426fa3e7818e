import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../../core/store";
import { signInMarkup } from "./prerender";
import { PRERENDERED_CLASS } from "./prerendered";
import { startInterface } from "./start";
import { loadChecks } from "../auth/loadChecks";

// The sign-in form loads its checks when the page is idle: loaded here first, so that no such load
// is still running when this file's environment is torn down.
beforeAll(() => loadChecks());

// The desktop page as the build makes it: the sign-in screen already inside the root element.
let root: ReturnType<typeof startInterface> | null = null;
beforeEach(() => {
  localStorage.clear();
  useAppStore.setState({ status: "booting" });
  document.body.innerHTML = `<div id="root">${signInMarkup()}</div>`;
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

const drawnField = (selector: string) => document.querySelector<HTMLInputElement>(`.${PRERENDERED_CLASS} ${selector}`)!;

describe("the sign-in screen drawn at build time", () => {
  it("is the same form, and is replaced by the live one with what was typed and the focus kept", async () => {
    const identifier = drawnField('input[autocomplete="username"]');
    const password = drawnField('input[type="password"]');
    const remember = drawnField('input[type="checkbox"]');
    expect([identifier, password, remember].every(Boolean)).toBe(true);
    identifier.value = "anna";
    password.value = "secret1234";
    remember.checked = false;
    password.focus();

    act(() => void (root = startInterface(document)));
    expect(document.querySelector(`.${PRERENDERED_CLASS}`)).toBeNull();
    const livePassword = screen.getByLabelText<HTMLInputElement>("Пароль");
    expect(screen.getByLabelText<HTMLInputElement>("E-mail или username").value).toBe("anna");
    expect(screen.getByLabelText<HTMLInputElement>("Не выходить из системы").checked).toBe(false);
    expect(document.activeElement).toBe(livePassword);
    // The form's own state holds the value: typing on appends to it instead of starting afresh.
    await userEvent.type(livePassword, "5");
    expect(livePassword.value).toBe("secret12345");
  });

  it("is simply replaced when nothing was typed", () => {
    act(() => void (root = startInterface(document)));
    expect(document.querySelector(`.${PRERENDERED_CLASS}`)).toBeNull();
    expect(screen.getByLabelText<HTMLInputElement>("E-mail или username").value).toBe("");
    expect(screen.getByLabelText<HTMLInputElement>("Не выходить из системы").checked).toBe(true);
  });
});
