import { describe, expect, it } from "vitest";
import { upsertChat } from "./chatOps";
import { chat } from "../testing/records";

const ids = (list: { id: string }[]) => list.map((c) => c.id);

describe("upsertChat", () => {
  const list = [
    chat("chat-a", { lastActivityAt: "2026-01-01T09:00:00Z" }),
    chat("chat-b", { lastActivityAt: "2026-01-01T09:00:00Z" }),
    chat("chat-c", { lastActivityAt: "2026-01-01T08:00:00Z" }),
  ];

  it("makes a one-chat list from nothing", () => {
    expect(ids(upsertChat(undefined, chat("chat-x")))).toEqual(["chat-x"]);
  });

  it("moves a chat that becomes pinned to the top and keeps equal chats in order", () => {
    const next = upsertChat(list, { ...list[2]!, pinned: true });
    expect(ids(next)).toEqual(["chat-c", "chat-a", "chat-b"]);
    expect(ids(upsertChat(list, { ...list[1]!, title: "renamed" }))).toEqual(["chat-a", "chat-b", "chat-c"]);
  });

  it("places new and newly active chats by their activity", () => {
    expect(ids(upsertChat(list, chat("chat-d", { lastActivityAt: "2026-01-01T08:30:00Z" })))).toEqual([
      "chat-a", "chat-b", "chat-d", "chat-c",
    ]);
    expect(ids(upsertChat(list, { ...list[2]!, lastActivityAt: "2026-01-01T10:00:00Z" }))).toEqual([
      "chat-c", "chat-a", "chat-b",
    ]);
  });

  it("leaves the given list untouched", () => {
    upsertChat(list, { ...list[2]!, pinned: true });
    expect(ids(list)).toEqual(["chat-a", "chat-b", "chat-c"]);
  });
});
