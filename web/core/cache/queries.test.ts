import { InfiniteQueryObserver, QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "./queryClient";
import { chatsQuery, messagesQuery, searchUsersQuery } from "./queries";
import { flattenMessagePages } from "./messageOps";
import { queryKeys } from "./keys";
import { installFakeFetch } from "../testing/fakeFetch";
import { message, page } from "../testing/records";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** A fake history of `total` messages served in pages like the server does. */
function serveHistory(total: number, emptyTail = false) {
  return installFakeFetch((r) => {
    const url = new URL(r.url, "http://local.test");
    const before = Number(url.searchParams.get("beforeSeq") ?? total + 1);
    const limit = Number(url.searchParams.get("limit"));
    const first = Math.max(1, before - limit);
    const items = [];
    for (let seq = first; seq < before; seq += 1) items.push(message(`m${seq}`, seq));
    if (emptyTail && first === 1) return { body: page([], true, total) };
    return { body: page(items, first > 1, total) };
  });
}

describe("message history", () => {
  it("pages by 40 and refetches exactly the loaded pages with fresh beforeSeq values", async () => {
    const client = createQueryClient();
    const server = serveHistory(130);
    const observer = new InfiniteQueryObserver(client, messagesQuery("chat-0001"));
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().data?.pages).toHaveLength(1));
    await observer.fetchNextPage();
    await observer.fetchNextPage();
    expect(server.paths()).toEqual([
      "GET /api/chats/chat-0001/messages?limit=40",
      "GET /api/chats/chat-0001/messages?beforeSeq=91&limit=40",
      "GET /api/chats/chat-0001/messages?beforeSeq=51&limit=40",
    ]);

    server.requests.length = 0;
    await client.invalidateQueries({ queryKey: queryKeys.messages("chat-0001") });
    expect(server.paths()).toEqual([
      "GET /api/chats/chat-0001/messages?limit=40",
      "GET /api/chats/chat-0001/messages?beforeSeq=91&limit=40",
      "GET /api/chats/chat-0001/messages?beforeSeq=51&limit=40",
    ]);
    const view = flattenMessagePages(observer.getCurrentResult().data);
    expect(view.messages).toHaveLength(120);
    expect(view).toMatchObject({ chatSeq: 130, hasMore: true });
    unsubscribe();
  });

  it("ends the paging at a page that claims more but holds nothing", async () => {
    const client = createQueryClient();
    serveHistory(40, true);
    const observer = new InfiniteQueryObserver(client, messagesQuery("chat-0001"));
    const unsubscribe = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().data?.pages).toHaveLength(1));
    expect(observer.getCurrentResult().hasNextPage).toBe(false);
    unsubscribe();
  });

  it("does not run without a chat", () => {
    const server = serveHistory(10);
    const observer = new InfiniteQueryObserver(createQueryClient(), messagesQuery(null));
    const unsubscribe = observer.subscribe(() => {});
    expect(server.requests).toHaveLength(0);
    expect(messagesQuery(null).queryKey).toEqual(["messages", "none"]);
    unsubscribe();
  });
});

describe("query defaults", () => {
  it("retries a failed fetch once after a second, then keeps the old data and reports the failure", async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    const chats = [{ id: "chat-0001" }];
    let fail = false;
    const server = installFakeFetch(() => (fail ? { status: 500, body: { message: "down" } } : { body: chats }));
    const observer = new QueryObserver(client, chatsQuery());
    const unsubscribe = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(observer.getCurrentResult().data).toEqual(chats);

    fail = true;
    void observer.refetch();
    await vi.advanceTimersByTimeAsync(999);
    expect(server.requests).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(server.requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(0);
    const result = observer.getCurrentResult();
    expect(result).toMatchObject({ isError: true, data: chats });
    expect(client.getQueryState(queryKeys.chats(false))?.isInvalidated).toBe(true);
    unsubscribe();
  });

  it("searches only from two trimmed characters, under the trimmed text", () => {
    expect(searchUsersQuery(" a ").enabled).toBe(false);
    expect(searchUsersQuery(" ab ")).toMatchObject({ enabled: true, queryKey: ["users", "search", "ab"] });
  });
});
