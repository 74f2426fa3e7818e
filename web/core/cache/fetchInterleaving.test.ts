import { InfiniteQueryObserver, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, User } from "@ombrix/protocol";
import { createQueryClient } from "./queryClient";
import { chatQuery, chatsQuery, messagesQuery } from "./queries";
import { queryKeys } from "./keys";
import { flattenMessagePages, insertPendingMessage, isPendingMessage, settlePendingMessage } from "./messageOps";
import { createEventHandlers } from "../realtime/events";
import { useAppStore } from "../store/store";
import { installFakeFetch, type Reply, type SeenRequest } from "../testing/fakeFetch";
import { chat, message, page } from "../testing/records";

const CHAT = "chat-0001";
const ME = { id: "user-0001", displayName: "Анна", notifyMessages: false } as User;

/** Every request waits until the test answers it, so fetches and writes can be interleaved at will. */
function heldFetch() {
  const waiting: Array<{ request: SeenRequest; answer: (reply: Reply) => void }> = [];
  const fake = installFakeFetch((request) => new Promise<Reply>((answer) => waiting.push({ request, answer })));
  const next = async () => {
    await vi.waitFor(() => expect(waiting.length).toBeGreaterThan(0));
    return waiting.shift()!;
  };
  return { ...fake, waiting, next, answer: async (body: unknown) => (await next()).answer({ body }) };
}

let client: QueryClient;
let stops: Array<() => void>;
const fx = { notify() {}, playSound() {}, sendRead() {}, subscribe() {}, refresh: async () => ({ kind: "refused" as const }), isVisible: () => false };

function observeHistory() {
  const observer = new InfiniteQueryObserver(client, messagesQuery(CHAT));
  stops.push(observer.subscribe(() => {}));
  return observer;
}
const view = () => flattenMessagePages(client.getQueryData(queryKeys.messages(CHAT)));
const ids = () => view().messages.map((m) => m.id);
const outgoing = (clientId: string) => ({ clientId, text: "моё", createdAt: "2026-01-01T12:01:00.000Z", attachments: [] });

beforeEach(() => {
  client = createQueryClient();
  stops = [];
  useAppStore.setState({ status: "authed", user: ME, activeChatId: null, soundEnabled: false });
});
afterEach(() => {
  stops.forEach((stop) => stop());
  vi.unstubAllGlobals();
});

describe("writes while a fetch of the same entry runs", () => {
  it("keeps a message that arrives while the history is refetched", async () => {
    const server = heldFetch();
    const observer = observeHistory();
    await server.answer(page([message("m1", 1), message("m2", 2)], false, 2));
    await vi.waitFor(() => expect(ids()).toEqual(["m1", "m2"]));

    void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    const refetch = await server.next();
    createEventHandlers(client, fx)["message:new"]!({ chatId: CHAT, message: message("m3", 3) });
    // The server read its page before m3 was stored.
    refetch.answer({ body: page([message("m1", 1), message("m2", 2)], false, 2) });
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(ids()).toEqual(["m1", "m2", "m3"]);
    expect(view().chatSeq).toBe(3);
  });

  it("keeps a message that arrives while the first page is still loading", async () => {
    const server = heldFetch();
    observeHistory();
    const first = await server.next();
    // Without data yet the write has nowhere to go; it must still land in the answer.
    createEventHandlers(client, fx)["message:new"]!({ chatId: CHAT, message: message("m2", 2) });
    first.answer({ body: page([message("m1", 1)], false, 1) });
    await vi.waitFor(() => expect(ids()).toEqual(["m1", "m2"]));
  });

  it("keeps a list update made while the chat list is refetched", async () => {
    const server = heldFetch();
    const observer = new QueryObserver(client, chatsQuery(false));
    stops.push(observer.subscribe(() => {}));
    const listed = [chat(CHAT, { unreadCount: 2 }), chat("chat-0002", { lastActivityAt: "2026-01-01T11:00:00.000Z" })];
    await server.answer(listed);
    await vi.waitFor(() => expect(observer.getCurrentResult().data).toHaveLength(2));

    void client.invalidateQueries({ queryKey: queryKeys.chatLists() });
    const refetch = await server.next();
    createEventHandlers(client, fx)["message:new"]!({ chatId: CHAT, message: message("m9", 9) });
    refetch.answer({ body: listed });
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    const mine = observer.getCurrentResult().data!.find((c: Chat) => c.id === CHAT)!;
    expect(mine).toMatchObject({ unreadCount: 3, lastMessage: { id: "m9" } });
    expect(observer.getCurrentResult().data![0]!.id).toBe(CHAT);
  });

  it("settles a send that answers during a refetch into exactly one stored copy", async () => {
    const server = heldFetch();
    const observer = observeHistory();
    await server.answer(page([message("m1", 1)], false, 1));
    await vi.waitFor(() => expect(ids()).toEqual(["m1"]));
    insertPendingMessage(client, CHAT, outgoing("c-1"));

    void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    const refetch = await server.next();
    const stored = message("m2", 2, { clientId: "c-1", senderId: ME.id });
    settlePendingMessage(client, CHAT, "c-1", stored);
    refetch.answer({ body: page([message("m1", 1)], false, 1) });
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(ids()).toEqual(["m1", "m2"]);
  });

  it("fetches once more when a whole value was written meanwhile, ending with the newer one", async () => {
    const server = heldFetch();
    const observer = new QueryObserver(client, chatQuery(CHAT));
    stops.push(observer.subscribe(() => {}));
    const first = await server.next();
    createEventHandlers(client, fx)["chat:updated"]!({ chat: chat(CHAT, { title: "Новое имя" }) });
    first.answer({ body: chat(CHAT, { title: "Старое имя" }) });
    const again = await server.next();
    again.answer({ body: chat(CHAT, { title: "Новое имя" }) });
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(observer.getCurrentResult().data?.title).toBe("Новое имя");
    expect(server.requests).toHaveLength(2);
  });
});

describe("pending copies across a refetch", () => {
  it("carries a pending copy over while its send still runs, then settles it once", async () => {
    const server = heldFetch();
    const observer = observeHistory();
    await server.answer(page([message("m1", 1)], false, 1));
    await vi.waitFor(() => expect(ids()).toEqual(["m1"]));
    insertPendingMessage(client, CHAT, outgoing("c-1"));

    void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    await server.answer(page([message("m0", 0), message("m1", 1)], false, 1));
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(ids()).toEqual(["m0", "m1", "pending-c-1"]);
    expect(view().messages.filter(isPendingMessage)).toHaveLength(1);

    settlePendingMessage(client, CHAT, "c-1", message("m2", 2, { clientId: "c-1" }));
    expect(ids()).toEqual(["m0", "m1", "m2"]);
  });
});

describe("invalidations while a fetch runs", () => {
  /** A history of 120 messages in pages of 40, answered by hand. */
  const pageOf = (before: number) => {
    const items = Array.from({ length: 40 }, (_, i) => message(`m${before - 40 + i}`, before - 40 + i));
    return page(items, before - 40 > 1, 120);
  };
  const beforeSeq = (request: SeenRequest) => Number(new URL(request.url, "http://x").searchParams.get("beforeSeq") ?? 121);

  async function answerPages(server: ReturnType<typeof heldFetch>, count: number) {
    for (let i = 0; i < count; i += 1) {
      const next = await server.next();
      next.answer({ body: pageOf(beforeSeq(next.request)) });
    }
  }

  it("join a running multi-page refetch and fetch once more after it", async () => {
    const server = heldFetch();
    const observer = observeHistory();
    await answerPages(server, 1);
    await vi.waitFor(() => expect(observer.getCurrentResult().data?.pages).toHaveLength(1));
    const more = observer.fetchNextPage();
    await answerPages(server, 1);
    await more;

    const started = server.requests.length;
    void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    const first = await server.next();
    // A stream of read events of the open chat.
    for (let i = 0; i < 5; i += 1) void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    first.answer({ body: pageOf(121) });
    await answerPages(server, 1);
    // One more refetch of both pages, then quiet.
    await answerPages(server, 2);
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(server.requests.slice(started).map(beforeSeq)).toEqual([121, 81, 121, 81]);
    expect(server.waiting).toHaveLength(0);
  });

  it("let a running load of older messages complete", async () => {
    const server = heldFetch();
    const observer = observeHistory();
    await answerPages(server, 1);
    await vi.waitFor(() => expect(observer.getCurrentResult().data?.pages).toHaveLength(1));

    const more = observer.fetchNextPage();
    const older = await server.next();
    void client.invalidateQueries({ queryKey: queryKeys.messages(CHAT) });
    older.answer({ body: pageOf(81) });
    await more;
    expect(observer.getCurrentResult().data?.pages).toHaveLength(2);
    await answerPages(server, 2);
    await vi.waitFor(() => expect(observer.getCurrentResult().isFetching).toBe(false));
    expect(view().messages).toHaveLength(80);
  });
});
