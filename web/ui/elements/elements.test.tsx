import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Plus } from "lucide-react";
import { useAppStore } from "../../core/store";
import {
  Avatar, Button, Modal, PopupMenu, MenuItem, SegmentedControl, SwitchRow, ToastStack, debouncedValue,
} from ".";

describe("Button", () => {
  it("while loading is disabled, shows a spinner instead of its icon and keeps its label", () => {
    const onClick = vi.fn();
    const { rerender } = render(<Button icon={<Plus data-testid="icon" />} onClick={onClick}>Создать</Button>);
    expect(screen.getByTestId("icon")).toBeTruthy();
    rerender(<Button icon={<Plus data-testid="icon" />} loading onClick={onClick}>Создать</Button>);
    const button = screen.getByRole("button", { name: "Создать" });
    expect(button.hasAttribute("disabled")).toBe(true);
    expect(screen.queryByTestId("icon")).toBeNull();
    expect(button.querySelector(".qz-spinner")).not.toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });
});

describe("Avatar", () => {
  it("draws initials on the name's gradient, '?' for an empty name", () => {
    const { container, rerender } = render(<Avatar name="abc" />);
    const letters = container.querySelector<HTMLElement>(".qz-avatar__letters")!;
    expect(letters.textContent).toBe("AB");
    expect(letters.getAttribute("aria-hidden")).toBe("true");
    expect(letters.style.backgroundImage).toContain("#2F7DFF");
    rerender(<Avatar name="" />);
    expect(container.querySelector(".qz-avatar__letters")!.textContent).toBe("?");
  });

  it.each([
    [30, true, "9px", "в сети"],
    [64, false, "17.92px", "не в сети"],
  ])("a %i px avatar has a presence dot", (size, online, dot, label) => {
    render(<Avatar name="x" size={size} online={online} />);
    const el = screen.getByRole("img", { name: label });
    expect(el.style.width).toBe(dot);
  });

  it("has no dot without `online` and shows the picture with the name as alt text", () => {
    render(<Avatar name="Анна" src="/a.png" />);
    expect(screen.queryByRole("img", { name: /сети/ })).toBeNull();
    expect(screen.getByRole("img", { name: "Анна" }).getAttribute("src")).toBe("/a.png");
  });
});

describe("Modal", () => {
  it("Escape calls onClose once; scroll lock is lifted and restored when it closes", () => {
    document.body.style.overflow = "scroll";
    const onClose = vi.fn();
    const { rerender } = render(<Modal open onClose={onClose} title="Настройки">тело</Modal>);
    expect(screen.getByRole("dialog", { name: "Настройки" })).toBeTruthy();
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    rerender(<Modal open={false} onClose={onClose} title="Настройки">тело</Modal>);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.style.overflow).toBe("scroll");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes from the backdrop and the header cross; shows the footer only when given", () => {
    const onClose = vi.fn();
    render(<Modal open onClose={onClose} title="T">body</Modal>);
    const [backdrop, cross] = screen.getAllByRole("button", { name: "Закрыть" });
    fireEvent.click(backdrop!);
    fireEvent.click(cross!);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(document.querySelector(".qz-modal__footer")).toBeNull();
  });
});

describe("PopupMenu", () => {
  it("stays open on a press inside and closes on a press outside or Escape", () => {
    const onClose = vi.fn();
    render(
      <div>
        <span>outside</span>
        <PopupMenu open onClose={onClose}>
          <MenuItem>Ответить</MenuItem>
        </PopupMenu>
      </div>,
    );
    fireEvent.mouseDown(screen.getByRole("menuitem", { name: "Ответить" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe("stateless controls", () => {
  it("SwitchRow asks for the opposite value once per click, from the row or the switch, unless disabled", () => {
    const onChange = vi.fn();
    const { rerender } = render(<SwitchRow checked label="Звук" description="Сигнал" onChange={onChange} />);
    fireEvent.click(screen.getByRole("switch", { name: "Звук" }));
    fireEvent.click(screen.getByText("Сигнал"));
    expect(onChange.mock.calls).toEqual([[false], [false]]);
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true");
    rerender(<SwitchRow checked label="Звук" disabled onChange={onChange} />);
    fireEvent.click(screen.getByText("Звук"));
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it("SegmentedControl reports every click, also on the selected option", () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl value="dark" onChange={onChange}
        options={[{ value: "light", label: "Светлая" }, { value: "dark", label: "Тёмная" }]} />,
    );
    expect(screen.getByRole("button", { name: "Тёмная" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Тёмная" }));
    fireEvent.click(screen.getByRole("button", { name: "Светлая" }));
    expect(onChange.mock.calls).toEqual([["dark"], ["light"]]);
  });
});

describe("timed elements", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("debouncedValue changes once, 300 ms after the last of quick edits", () => {
    const seen: string[] = [];
    let type: (v: string) => void = () => {};
    function Probe() {
      const [value, setValue] = useState("");
      type = setValue;
      const settled = debouncedValue(value);
      if (seen[seen.length - 1] !== settled) seen.push(settled);
      return null;
    }
    render(<Probe />);
    for (const text of ["h", "he", "hel", "hell", "hello"]) {
      act(() => type(text));
      act(() => vi.advanceTimersByTime(299));
    }
    expect(seen).toEqual([""]);
    act(() => vi.advanceTimersByTime(1));
    expect(seen).toEqual(["", "hello"]);
  });

  it("ToastStack shows the oldest toast on top, removes one by its cross and the rest after 4200 ms", () => {
    useAppStore.setState({ toasts: [] });
    render(<ToastStack />);
    act(() => useAppStore.getState().toast("Первый", undefined, "success"));
    act(() => vi.advanceTimersByTime(1000));
    act(() => useAppStore.getState().toast("Второй", "подробности", "error"));
    act(() => useAppStore.getState().toast("Третий", undefined, "info"));
    const titles = () => screen.queryAllByRole("status").map((el) => el.querySelector(".qz-toast__title")!.textContent);
    expect(titles()).toEqual(["Первый", "Второй", "Третий"]);
    expect(screen.getAllByRole("status")[1]!.className).toContain("qz-toast--error");
    fireEvent.click(screen.getAllByRole("button", { name: "Скрыть" })[2]!);
    expect(titles()).toEqual(["Первый", "Второй"]);
    act(() => vi.advanceTimersByTime(3200));
    expect(titles()).toEqual(["Второй"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(titles()).toEqual([]);
  });
});
