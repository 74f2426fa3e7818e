import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { Chat, Message } from "@ombrix/protocol";
import { ApiError } from "../../core/api";
import { queryKeys, updateMessageList, type MessagePages } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { chat, message, page } from "../../core/testing/records";
import { jumpToMessage } from "./messageJump";

const chats = vi.hoisted(() => ({ get: vi.fn(), remove: vi.fn(), leave: vi.fn(), preferences: vi.fn() }));
const messages = vi.hoisted(() => ({ list: vi.fn(), pinned: vi.fn(), send: vi.fn() }));
const sendRead = vi.hoisted(() => vi.fn());
vi.mock("../../core/api/catalogue", async (original) => ({ ...(await original<object>()), chatsApi: chats, messagesApi: messages }));
vi.mock("../../core/realtime", () => ({ sendRead, sendTyping: vi.fn() }));

const { default: ConversationView } = await import("./ConversationView");

const ME = "user-0001";
let client: QueryClient;

function seed(room: Chat, items: Message[]) {
  client.setQueryData(queryKeys.chat(room.id), room);
  client.setQueryData<MessagePages>(queryKeys.messages(room.id), { pages: [page(items)], pageParams: [undefined] });
  client.setQueryData<Chat[]>(queryKeys.chats(false), [{ ...room, unreadCount: 4 }]);
}
const draw = (chatId: string) =>
  render(
    <QueryClientProvider client={client}>
      <ConversationView chatId={chatId} />
    </QueryClientProvider>,
  );
const status = () => document.querySelector(".qz-conv__status")?.textContent;
let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  useAppStore.setState({ user: { id: ME, displayName: "Я" } as never, typing: {}, presence: {}, toasts: [], activeChatId: "c1" });
  for (const fn of [...Object.values(chats), ...Object.values(messages), sendRead]) fn.mockReset();
  messages.pinned.mockResolvedValue([]);
  messages.list.mockResolvedValue(page([]));
  visibility = "visible";
  vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("ConversationView header", () => {
  it("a group shows its member count, typing names in its place for 4500 ms, and a dot that is off", async () => {
    vi.useFakeTimers({ now: 100_000, shouldAdvanceTime: true });
    seed(chat("c1", { type: "group", title: "Команда", memberCount: 5 }), [message("m1", 1)]);
    draw("c1");
    expect(status()).toBe("5 участников");
    expect(screen.getByLabelText("не в сети")).toBeTruthy();
    act(() => {
      useAppStore.getState().setTyping("c1", { userId: "a", displayName: "Анна", at: Date.now() });
      useAppStore.getState().setTyping("c1", { userId: "b", displayName: "Борис", at: Date.now() });
    });
    expect(status()).toBe("Анна, Борис печатает…");
    act(() => void vi.advanceTimersByTime(4400));
    expect(status()).toBe("Анна, Борис печатает…");
    act(() => void vi.advanceTimersByTime(200));
    expect(status()).toBe("5 участников");
  });

  it("a direct chat prefers the live presence to the record, field by field", () => {
    const peer = { id: "p1", username: "boris", bio: null, presence: "offline" as const, lastSeenAt: "2026-01-01T08:00:00Z", blockedByMe: false };
    seed(chat("c1", { title: "Борис", peer }), [message("m1", 1)]);
    draw("c1");
    expect(status()).toMatch(/^был/);
    act(() => useAppStore.getState().setPresence("p1", "online", null));
    expect(status()).toBe("в сети");
    expect(screen.getByLabelText("в сети")).toBeTruthy();
  });

  it("a blocked peer: the list stays, the composer gives way to the notice", () => {
    const peer = { id: "p1", username: "boris", bio: null, presence: "offline" as const, lastSeenAt: null, blockedByMe: true };
    seed(chat("c1", { peer }), [message("m1", 1, { text: "старое" })]);
    draw("c1");
    expect(screen.getByText("старое")).toBeTruthy();
    expect(screen.getByText("Пользователь заблокирован. Разблокируйте его в профиле, чтобы писать.")).toBeTruthy();
    expect(screen.queryByLabelText("Текст сообщения")).toBeNull();
  });

  it.each([
    ["the server refuses it (403)", new ApiError("Нет доступа к чату", 403, "FORBIDDEN")],
    ["the server does not know it (404)", new ApiError("Чат не найден", 404, "NOT_FOUND")],
  ])("a chat is unavailable only when %s", async (_label, refusal) => {
    chats.get.mockRejectedValue(refusal);
    draw("gone");
    expect(await screen.findByText("Чат недоступен")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Повторить" })).toBeNull();
  });

  it.each([
    ["no answer at all", new TypeError("Failed to fetch")],
    ["a server failure", new ApiError("Внутренняя ошибка", 500)],
  ])("after %s the chat offers a retry that opens it", async (_label, failure) => {
    chats.get.mockRejectedValueOnce(failure);
    draw("c1");
    expect(await screen.findByText("Не удалось загрузить чат")).toBeTruthy();
    expect(screen.queryByText("Чат недоступен")).toBeNull();
    chats.get.mockResolvedValueOnce(chat("c1", { title: "Вернулся" }));
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Вернулся")).toBeTruthy();
  });

  it("deleting a direct chat asks first: no sends nothing, yes closes it with a toast", async () => {
    seed(chat("c1"), [message("m1", 1)]);
    chats.remove.mockResolvedValue({});
    draw("c1");
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    vi.stubGlobal("confirm", confirm);
    for (let i = 0; i < 2; i += 1) {
      fireEvent.click(screen.getByRole("button", { name: "Действия с чатом" }));
      fireEvent.click(screen.getByRole("menuitem", { name: "Удалить чат" }));
    }
    expect(confirm).toHaveBeenCalledWith("Удалить чат у себя? У собеседника история сохранится.");
    await waitFor(() => expect(useAppStore.getState().activeChatId).toBeNull());
    expect(chats.remove).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState().toasts.map((t) => t.title)).toEqual(["Чат удалён"]);
  });
});

describe("ConversationView reading reports", () => {
  it.each([
    { name: "a foreign newest message", newest: message("m2", 7), reported: 7 },
    { name: "my own newest message", newest: message("m2", 7, { senderId: ME }), reported: null },
    { name: "my send in flight", newest: message("pending-x", 7, { senderId: ME, seq: Number.MAX_SAFE_INTEGER }), reported: null },
  ])("$name → reports $reported", ({ newest, reported }) => {
    seed(chat("c1"), [message("m1", 1), newest]);
    draw("c1");
    if (reported === null) expect(sendRead).not.toHaveBeenCalled();
    else expect(sendRead).toHaveBeenCalledWith("c1", reported);
    expect(client.getQueryData<Chat[]>(queryKeys.chats(false))![0]!.unreadCount).toBe(reported === null ? 4 : 0);
  });

  it("an open archived chat loses its unread count in the archive list as well", () => {
    const room = chat("c1", { archived: true });
    seed(room, [message("m1", 1), message("m2", 7)]);
    client.setQueryData<Chat[]>(queryKeys.chats(false), []);
    client.setQueryData<Chat[]>(queryKeys.chats(true), [{ ...room, unreadCount: 3 }, chat("c2", { archived: true, unreadCount: 2 })]);
    draw("c1");
    expect(sendRead).toHaveBeenCalledWith("c1", 7);
    expect(client.getQueryData<Chat[]>(queryKeys.chats(true))!.map((c) => c.unreadCount)).toEqual([0, 2]);
  });

  it("opened while hidden reports nothing; coming back reports the newest foreign message and refetches", async () => {
    visibility = "hidden";
    seed(chat("c1"), [message("m1", 1), message("m2", 2)]);
    messages.list.mockResolvedValue(page([message("m1", 1), message("m2", 2), message("m3", 3)]));
    draw("c1");
    expect(sendRead).not.toHaveBeenCalled();
    visibility = "visible";
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(sendRead).toHaveBeenCalledWith("c1", 2);
    await waitFor(() => expect(messages.list).toHaveBeenCalled());
    await waitFor(() => expect(sendRead).toHaveBeenLastCalledWith("c1", 3));
  });
});

describe("ConversationView keeps the newest message in sight", () => {
  let below = 0;
  const scrolls: ScrollToOptions[] = [];
  beforeEach(() => {
    scrolls.length = 0;
    const proto = HTMLElement.prototype;
    vi.spyOn(proto, "scrollHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("qz-conv__list") ? 1000 + this.scrollTop + below : 0;
    });
    vi.spyOn(proto, "clientHeight", "get").mockImplementation(() => 1000);
    proto.scrollTo = function (options?: ScrollToOptions | number) {
      if (typeof options === "object") scrolls.push(options);
    } as typeof proto.scrollTo;
  });

  // The cache tells its observers on the next task, so the change is awaited.
  const arrive = (extra: Partial<Message>) =>
    act(async () => {
      updateMessageList(client, "c1", (view) => ({
        ...view,
        messages: [...view.messages, message(`m${view.messages.length + 1}`, view.messages.length + 1, extra)],
      }));
      await new Promise((resolve) => setTimeout(resolve, 0));
    });

  it.each([
    { name: "a peer's message with 320 px below", distance: 320, extra: {}, scrolled: false },
    { name: "a peer's message with 319 px below", distance: 319, extra: {}, scrolled: true },
    { name: "my own message far from the end", distance: 5000, extra: { senderId: ME }, scrolled: true },
  ])("$name → scrolls: $scrolled", async ({ distance, extra, scrolled }) => {
    seed(chat("c1"), [message("m1", 1)]);
    draw("c1");
    expect(scrolls).toEqual([{ top: expect.any(Number), behavior: "instant" }]);
    below = distance;
    await arrive(extra);
    expect(scrolls.length).toBe(scrolled ? 2 : 1);
    if (scrolled) expect(scrolls[1]!.behavior).toBe("smooth");
  });

  it("older messages loaded by the button keep the reader's place, even under their own newest message", async () => {
    client.setQueryData(queryKeys.chat("c1"), chat("c1"));
    client.setQueryData<MessagePages>(queryKeys.messages("c1"), {
      pages: [page([message("m41", 41), message("m42", 42, { senderId: ME })], true)],
      pageParams: [undefined],
    });
    messages.list.mockResolvedValue(page([message("m40", 40)], false, 42));
    draw("c1");
    below = 2000;
    fireEvent.click(screen.getByRole("button", { name: "Показать более ранние" }));
    await waitFor(() => expect(document.querySelectorAll(".qz-msg")).toHaveLength(3));
    expect(messages.list).toHaveBeenCalledWith("c1", { beforeSeq: 41, limit: 40 });
    expect(scrolls).toHaveLength(1);
  });

  it("a message asked for by a search result is brought into view, older pages loading until it is there", async () => {
    const shown: string[] = [];
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      shown.push(this.dataset.messageId ?? "");
    };
    client.setQueryData(queryKeys.chat("c1"), chat("c1"));
    client.setQueryData<MessagePages>(queryKeys.messages("c1"), {
      pages: [page([message("m81", 81), message("m82", 82)], true)],
      pageParams: [undefined],
    });
    messages.list
      .mockResolvedValueOnce(page([message("m41", 41), message("m42", 42)], true, 82))
      .mockResolvedValueOnce(page([message("m1", 1), message("m2", 2)], true, 82));
    draw("c1");
    act(() => jumpToMessage({ id: "m2", chatId: "c1", seq: 2 }));
    await waitFor(() => expect(shown).toEqual(["m2"]));
    expect(messages.list.mock.calls).toEqual([
      ["c1", { beforeSeq: 81, limit: 40 }],
      ["c1", { beforeSeq: 41, limit: 40 }],
    ]);
    expect(document.querySelector('[data-message-id="m2"]')!.classList.contains("qz-msg--found")).toBe(true);
    // Pages older than the message are not asked for.
    expect(messages.list).toHaveBeenCalledTimes(2);
  });

  it("past 30 messages the scroll to the end is instant", async () => {
    seed(chat("c1"), Array.from({ length: 30 }, (_, i) => message(`m${i + 1}`, i + 1)));
    draw("c1");
    below = 0;
    await arrive({});
    expect(scrolls.map((s) => s.behavior)).toEqual(["instant", "instant"]);
  });
});
