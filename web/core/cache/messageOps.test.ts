import { QueryClient } from "@tanstack/react-query";
import { beforeEach, describe, expect, it } from "vitest";
import {
  dropPendingMessage,
  flattenMessagePages,
  insertPendingMessage,
  PENDING_SEQ,
  replaceMessage,
  settlePendingMessage,
  updateMessageList,
  type MessagePages,
} from "./messageOps";
import { queryKeys } from "./keys";
import { message, page } from "../testing/records";
import type { MessagePage } from "@ombrix/protocol";

const CHAT = "chat-0001";
let client: QueryClient;

function seed(pages: MessagePage[]) {
  client.setQueryData<MessagePages>(queryKeys.messages(CHAT), { pages, pageParams: pages.map((_, i) => (i ? 1 : undefined)) });
}
const pages = () => client.getQueryData<MessagePages>(queryKeys.messages(CHAT))?.pages;
const pageIds = () => pages()?.map((p) => p.items.map((m) => m.id));

beforeEach(() => {
  client = new QueryClient();
});

describe("flattenMessagePages", () => {
  it("orders oldest first and keeps a message present in two pages at its older position", () => {
    const shared = message("m3", 3);
    const view = flattenMessagePages([
      page([shared, message("m4", 4)], true, 9),
      page([message("m1", 1), message("m2", 2), { ...shared, text: "older copy" }], false, 4),
    ]);
    expect(view.messages.map((m) => m.id)).toEqual(["m1", "m2", "m3", "m4"]);
    expect(view.messages[2]!.text).toBe("older copy");
    expect(view).toMatchObject({ chatSeq: 9, hasMore: false });
    expect(flattenMessagePages(undefined)).toEqual({ messages: [], chatSeq: 0, hasMore: false });
  });
});

describe("updateMessageList", () => {
  beforeEach(() => seed([page([message("m3", 3), message("m4", 4)], true, 4), page([message("m1", 1), message("m2", 2)], true)]));

  it("removes from whichever page holds it, replaces in place and appends new ones to the newest page", () => {
    updateMessageList(client, CHAT, (view) => ({
      ...view,
      messages: [
        ...view.messages.filter((m) => m.id !== "m1").map((m) => (m.id === "m3" ? { ...m, text: "edited" } : m)),
        message("m5", 5),
      ],
      chatSeq: 5,
    }));
    expect(pageIds()).toEqual([["m3", "m4", "m5"], ["m2"]]);
    expect(pages()![0]!.items[0]!.text).toBe("edited");
    expect(pages()![0]!.chatSeq).toBe(5);
    expect(pages()![1]!.hasMore).toBe(true);
  });

  it("replaceMessage changes only the message with that id", () => {
    replaceMessage(client, CHAT, message("m2", 2, { text: "new", reactions: [{ emoji: "👍", count: 1, reacted: true }] }));
    expect(pages()![1]!.items[1]).toMatchObject({ text: "new", reactions: [{ emoji: "👍" }] });
    expect(pageIds()).toEqual([["m3", "m4"], ["m1", "m2"]]);
  });

  it("does nothing without a loaded history", () => {
    updateMessageList(client, "chat-other", (view) => ({ ...view, messages: [message("x", 1)] }));
    expect(client.getQueryData(queryKeys.messages("chat-other"))).toBeUndefined();
  });
});

describe("pending messages", () => {
  const outgoing = { clientId: "c-123456", text: "", createdAt: "2026-01-02T00:00:00.000Z", attachments: [] };

  it("inserts a recognisable pending copy at the end of the newest page", () => {
    seed([page([message("m1", 1)])]);
    insertPendingMessage(client, CHAT, { ...outgoing, text: "привет" });
    const pending = pages()![0]!.items[1]!;
    expect(pending).toMatchObject({ id: "pending-c-123456", seq: PENDING_SEQ, senderId: "me", senderName: "Вы", text: "привет", type: "text" });
  });

  it("takes the type from the first attachment and leaves empty text as nothing", () => {
    seed([page([])]);
    const voice = { id: "file-0001", kind: "voice", url: "/f", fileName: "v.webm", size: 1, durationSec: 2 };
    insertPendingMessage(client, CHAT, { ...outgoing, attachments: [voice] });
    expect(pages()![0]!.items[0]).toMatchObject({ type: "voice", text: null, attachments: [voice] });
  });

  it("inserts and settles nothing while the history is not loaded", () => {
    insertPendingMessage(client, CHAT, outgoing);
    settlePendingMessage(client, CHAT, outgoing.clientId, message("m9", 9));
    expect(client.getQueryData(queryKeys.messages(CHAT))).toBeUndefined();
  });

  it("settles into the pending copy's place, leaving one copy when the realtime event came first", () => {
    seed([page([message("m1", 1)], false, 1)]);
    insertPendingMessage(client, CHAT, outgoing);
    const stored = message("m2", 2, { clientId: outgoing.clientId });
    updateMessageList(client, CHAT, (view) => ({ ...view, messages: [...view.messages, stored], chatSeq: 2 }));
    expect(pageIds()).toEqual([["m1", "pending-c-123456", "m2"]]);
    settlePendingMessage(client, CHAT, outgoing.clientId, stored);
    expect(pageIds()).toEqual([["m1", "m2"]]);
  });

  it("keeps the stored copy that came first, with what happened to it before the send answered", () => {
    seed([page([message("m1", 1)], false, 1)]);
    insertPendingMessage(client, CHAT, outgoing);
    const read = message("m2", 2, { clientId: outgoing.clientId, readCount: 1 });
    updateMessageList(client, CHAT, (view) => ({ ...view, messages: [...view.messages, read], chatSeq: 2 }));
    settlePendingMessage(client, CHAT, outgoing.clientId, message("m2", 2, { clientId: outgoing.clientId, readCount: 0 }));
    expect(pageIds()).toEqual([["m1", "m2"]]);
    expect(pages()![0]!.items[1]!.readCount).toBe(1);
  });

  it("appends the stored message and raises chatSeq when fresh pages replaced the pending copy", () => {
    seed([page([message("m1", 1)], false, 1)]);
    settlePendingMessage(client, CHAT, outgoing.clientId, message("m7", 7));
    expect(pageIds()).toEqual([["m1", "m7"]]);
    expect(pages()![0]!.chatSeq).toBe(7);
  });

  it("drops the pending copy on failure", () => {
    seed([page([message("m1", 1)])]);
    insertPendingMessage(client, CHAT, outgoing);
    dropPendingMessage(client, CHAT, outgoing.clientId);
    expect(pageIds()).toEqual([["m1"]]);
  });
});
