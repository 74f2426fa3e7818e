import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { Attachment, Message } from "@ombrix/protocol";
import { chat, message } from "../../core/testing/records";
import { switchLanguage } from "../../core/i18n";
import { MessageBubble } from "./MessageBubble";

const direct = chat("c1");
const attachment = (extra: Partial<Attachment>): Attachment => ({
  id: "f1", kind: "file", url: "/files/key/a.bin", fileName: "a.bin", size: 2048, durationSec: null, ...extra,
});

function draw(msg: Message, mine = false, showAuthor = true, on = direct) {
  const client = new QueryClient();
  return render(
    <QueryClientProvider client={client}>
      <MessageBubble message={msg} mine={mine} showAuthor={showAuthor} chat={on} onReply={vi.fn()} onEdit={vi.fn()} />
    </QueryClientProvider>,
  );
}

describe("MessageBubble", () => {
  it("a deleted message keeps time, edit mark, quote and reactions, and offers no toolbar", () => {
    const { container } = draw(
      message("m1", 1, {
        deletedAt: "2026-01-01T12:05:00Z",
        editedAt: "2026-01-01T12:01:00Z",
        text: null,
        replyTo: { id: "m0", senderId: "u", senderName: "Анна", type: "text", text: "вопрос", deleted: false },
        reactions: [{ emoji: "🔥", count: 2, reacted: false }],
      }),
    );
    expect(screen.getByText("Сообщение удалено")).toBeTruthy();
    expect(container.querySelector(".qz-msg__bubble--deleted")).not.toBeNull();
    expect(screen.getByText("изменено")).toBeTruthy();
    expect(screen.getByText("вопрос")).toBeTruthy();
    expect(screen.getByRole("button", { name: "🔥 2" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ещё" })).toBeNull();
  });

  it.each([
    { name: "a deleted target", reply: { text: "было", deleted: true }, quote: "сообщение удалено" },
    { name: "a target with attachments only", reply: { text: null, deleted: false }, quote: "вложение" },
    { name: "a text target", reply: { text: "Когда встреча?", deleted: false }, quote: "Когда встреча?" },
  ])("a reply to $name quotes “$quote”", ({ reply, quote }) => {
    draw(message("m1", 1, { replyTo: { id: "m0", senderId: "u", senderName: "Анна", type: "text", ...reply } }));
    expect(document.querySelector(".qz-msg__quote-text")?.textContent).toBe(quote);
  });

  it.each([
    { readCount: 0, mine: true, tick: "отправлено" },
    { readCount: 1, mine: true, tick: "прочитано" },
    { readCount: 3, mine: false, tick: null },
  ])("readCount $readCount, mine $mine → $tick", ({ readCount, mine, tick }) => {
    draw(message("m1", 1, { readCount }), mine);
    expect(screen.queryByLabelText("отправлено") !== null).toBe(tick === "отправлено");
    expect(screen.queryByLabelText("прочитано") !== null).toBe(tick === "прочитано");
  });

  it("shows markup in the text as text and never builds elements from it", () => {
    const { container } = draw(message("m1", 1, { text: '<img src=x onerror="alert(1)"><b>жирный</b>' }));
    expect(container.querySelector(".qz-msg__text")?.textContent).toBe('<img src=x onerror="alert(1)"><b>жирный</b>');
    expect(container.querySelector(".qz-msg__text b, .qz-msg__text img")).toBeNull();
  });

  it.each([
    { name: "voice with a length", att: { kind: "voice", durationSec: 75 }, shows: "1:15" },
    { name: "voice with length 0", att: { kind: "voice", durationSec: 0 }, shows: null },
    { name: "voice without a length", att: { kind: "voice", durationSec: null }, shows: null },
  ])("$name", ({ att, shows }) => {
    const { container } = draw(message("m1", 1, { text: null, type: "voice", attachments: [attachment(att)] }));
    expect(container.querySelector("audio")).not.toBeNull();
    expect(container.querySelector(".qz-att-voice__time")?.textContent ?? null).toBe(shows);
  });

  it("draws images as a viewer button with their size and other files as a named download", () => {
    draw(message("m1", 1, {
      attachments: [attachment({ id: "i1", kind: "image", fileName: "фото.jpg", size: 1_572_864 }), attachment({ fileName: "план.pdf" })],
    }));
    // The tile's name holds the size it shows, so what is seen can be spoken to reach it.
    const tile = screen.getByRole("button", { name: "Открыть изображение фото.jpg, 1.5 МБ" });
    expect(tile.textContent).toContain("1.5 МБ");
    const link = screen.getByRole("link", { name: /план\.pdf/ });
    expect(link.getAttribute("download")).toBe("план.pdf");
    expect(link.textContent).toContain("2 КБ");
  });

  it("names the author only in groups, for foreign messages with showAuthor", () => {
    const group = chat("g1", { type: "group" });
    const cases = [
      { mine: false, showAuthor: true, on: group, named: true },
      { mine: false, showAuthor: false, on: group, named: false },
      { mine: true, showAuthor: true, on: group, named: false },
      { mine: false, showAuthor: true, on: direct, named: false },
    ];
    for (const { mine, showAuthor, on, named } of cases) {
      const { container, unmount } = draw(message("m1", 1), mine, showAuthor, on);
      expect(container.querySelector(".qz-msg__author") !== null).toBe(named);
      unmount();
    }
  });

  it("a system message is a plain pill without actions", () => {
    const { container } = draw(message("m1", 1, { system: true, text: "Анна создала группу" }));
    expect(container.querySelector(".qz-msg-system")?.textContent).toBe("Анна создала группу");
    expect(screen.queryAllByRole("button")).toHaveLength(0);
  });

  it("the menu draws each offered action with its label and runs its own handler", () => {
    const onReply = vi.fn();
    const onEdit = vi.fn();
    const own = message("m1", 1, { pinnedAt: "2026-01-01T12:00:00Z" });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <MessageBubble message={own} mine showAuthor chat={direct} onReply={onReply} onEdit={onEdit} current />
      </QueryClientProvider>,
    );
    const row = screen.getByRole("article");
    // Enter on the focused message opens its menu with the focus on the first item.
    row.focus();
    fireEvent.keyDown(row, { key: "Enter" });
    const items = screen.getAllByRole("menuitem");
    expect(items.map((item) => item.textContent)).toEqual(["Ответить", "Копировать текст", "Переслать", "Снять закрепление", "Изменить", "Удалить"]);
    expect(document.activeElement).toBe(items[0]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Изменить" }));
    expect(onEdit).toHaveBeenCalledWith(own);
    expect(onReply).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ещё" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Ответить" }));
    expect(onReply).toHaveBeenCalledWith(own);
    expect(onEdit).toHaveBeenCalledTimes(1);
  });

  it("follows a switch to English while drawn, the menu's items included", async () => {
    const own = message("m1", 1, { pinnedAt: "2026-01-01T12:00:00Z", editedAt: "2026-01-01T12:01:00Z", readCount: 1 });
    draw(own, true);
    expect(screen.getByText("изменено")).toBeTruthy();
    await act(() => switchLanguage("en"));
    expect(screen.getByText("edited")).toBeTruthy();
    expect(screen.getByLabelText("read")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "More" }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Reply", "Copy text", "Forward", "Unpin", "Edit", "Delete"]);
  });

  it("only the list's current message is in the Tab order, with its controls", () => {
    const withFile = message("m1", 1, { attachments: [attachment({ fileName: "план.pdf" })], reactions: [{ emoji: "🔥", count: 1, reacted: false }] });
    for (const current of [true, false]) {
      const { unmount } = render(
        <QueryClientProvider client={new QueryClient()}>
          <MessageBubble message={withFile} mine={false} showAuthor chat={direct} onReply={vi.fn()} onEdit={vi.fn()} current={current} />
        </QueryClientProvider>,
      );
      const stops = [screen.getByRole("article"), screen.getByRole("link", { name: /план\.pdf/ }), screen.getByRole("button", { name: "🔥 1" }), screen.getByRole("button", { name: "Ещё" })];
      expect(stops.map((el) => el.tabIndex)).toEqual(stops.map(() => (current ? 0 : -1)));
      unmount();
    }
  });

  it("a pending message offers no actions: the server does not know its id yet", () => {
    draw(message("pending-x", 1, { seq: Number.MAX_SAFE_INTEGER }), true);
    expect(screen.queryByRole("button", { name: "Ответить" })).toBeNull();
    expect(screen.getByLabelText("отправлено")).toBeTruthy();
  });
});
