import { useState } from "react";
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MenuItem, PopupMenu } from "./PopupMenu";
import { Modal } from "./Modal";

function Opener({ autofocus }: { autofocus: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      {open && (
        <Modal open title="Окно" onClose={() => setOpen(false)}>
          <input aria-label="Первое" />
          <input aria-label="Второе" data-autofocus={autofocus || undefined} />
        </Modal>
      )}
    </>
  );
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

describe("dialog focus", () => {
  it.each([
    [true, "Второе"],
    [false, "Закрыть"],
  ])("moves into the dialog on opening (autofocus %s → %s), keeps Tab inside, gives it back on closing", (autofocus, first) => {
    render(<Opener autofocus={autofocus} />);
    const opener = screen.getByRole("button", { name: "Открыть" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(screen.getAllByLabelText(first).find((el) => dialog.contains(el)));

    screen.getByLabelText("Второе").focus();
    tab();
    expect(document.activeElement).toBe(dialog.querySelector('[aria-label="Закрыть"]'));
    tab(true);
    expect(document.activeElement).toBe(screen.getByLabelText("Второе"));

    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("menu keys", () => {
  it("arrows wrap around, Home and End jump, disabled items are skipped", () => {
    render(
      <PopupMenu open onClose={() => {}}>
        <MenuItem>Один</MenuItem>
        <MenuItem disabled>Два</MenuItem>
        <MenuItem>Три</MenuItem>
      </PopupMenu>,
    );
    const menu = screen.getByRole("menu");
    const item = (name: string) => screen.getByRole("menuitem", { name });
    item("Один").focus();
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    press("ArrowDown");
    expect(document.activeElement).toBe(item("Три"));
    press("ArrowDown");
    expect(document.activeElement).toBe(item("Один"));
    press("ArrowUp");
    expect(document.activeElement).toBe(item("Три"));
    press("Home");
    expect(document.activeElement).toBe(item("Один"));
    press("End");
    expect(document.activeElement).toBe(item("Три"));
    expect(menu.contains(document.activeElement)).toBe(true);
  });
});
