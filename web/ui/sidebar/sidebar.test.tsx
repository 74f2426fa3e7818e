import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat } from "@ombrix/protocol";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { switchLanguage } from "../../core/i18n";
import { useAppStore } from "../../core/store";
import { chat, message } from "../../core/testing/records";
import { takeMessageSearchSeed } from "../dialogs/searchSeed";
import { chatPreview, readMark } from "./chatPreview";
import { ChatList } from "./ChatList";
import { ConnectionBadge } from "./ConnectionBadge";
import { ContactsPanel } from "./ContactsPanel";
import { GroupsPanel } from "./GroupsPanel";
import Sidebar from "./Sidebar";
import { deferred, person, renderWithCache, testClient } from "./testing";

const api = vi.hoisted(() => ({
  chats: { list: vi.fn(), createDirect: vi.fn(), preferences: vi.fn() },
  users: { search: vi.fn(), blocked: vi.fn(), unblock: vi.fn() },
}));
vi.mock("../../core/api/catalogue", async (original) => ({
  ...(await original<object>()),
  chatsApi: api.chats,
  usersApi: api.users,
}));

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  useAppStore.setState({ user: { id: "me-000001", username: "anna" } as never, status: "authed" });
  for (const group of Object.values(api)) for (const fn of Object.values(group)) fn.mockReset();
  api.chats.list.mockResolvedValue([]);
  api.users.blocked.mockResolvedValue([]);
  api.users.search.mockResolvedValue([]);
});

const rowTitles = () => Array.from(document.querySelectorAll(".qz-chat-row__title")).map((el) => el.textContent);

describe("chat row details", () => {
  const photo = { id: "att-00001", kind: "image", url: "/f", fileName: "a.png", size: 1, durationSec: null };
  it.each<[string, Chat["lastMessage"], string]>([
    ["no message", null, "Нет сообщений"],
    ["a deleted message, even with text", message("m1", 1, { text: "секрет", deletedAt: "2026-01-01T00:00:00Z" }), "сообщение удалено"],
    ["a system message unchanged", message("m1", 1, { type: "system", text: "Анна   создала группу" }), "Анна   создала группу"],
    ["a photo without text", message("m1", 1, { text: null, attachments: [photo] }), "вложение"],
    ["neither text nor attachment", message("m1", 1, { text: "  " }), ""],
    ["a long text cut at 64", message("m1", 1, { text: "а".repeat(80) }), `${"а".repeat(63)}…`],
  ])("preview of %s", (_name, last, shown) => {
    expect(chatPreview(chat("chat-0001", { lastMessage: last }))).toBe(shown);
  });

  it.each([
    ["someone else's message", { senderId: "other-0001", readCount: 3 }, null],
    ["an own unread message", { senderId: "me-000001", readCount: 0 }, "sent"],
    ["an own read message", { senderId: "me-000001", readCount: 1 }, "read"],
  ] as const)("read mark for %s", (_name, extra, mark) => {
    expect(readMark(chat("c-000001", { lastMessage: message("m1", 1, extra) }), "me-000001")).toBe(mark);
  });

  it("draws pinned, muted, unread and the typing line in place of the preview", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      api.chats.list.mockResolvedValue([
        chat("chat-0001", { title: "Борис", pinned: true, muted: true, unreadCount: 150, lastMessage: message("m1", 1, { text: "привет" }) }),
      ]);
      renderWithCache(<ChatList archived={false} />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      const row = screen.getByRole("button", { name: /Борис/ });
      expect(within(row).getByText("закреплён")).toBeTruthy();
      expect(within(row).getByLabelText("без звука")).toBeTruthy();
      expect(within(row).getByText("99+")).toBeTruthy();
      expect(row.querySelector(".qz-chat-row__preview--unread")?.textContent).toBe("привет");

      act(() => useAppStore.getState().setTyping("chat-0001", { userId: "u-000002", displayName: "Борис", at: Date.now() }));
      expect(within(row).getByText("Борис печатает…")).toBeTruthy();
      act(() => vi.advanceTimersByTime(4600));
      expect(within(row).queryByText("Борис печатает…")).toBeNull();
      expect(within(row).getByText("привет")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("ChatList states", () => {
  it("shows placeholders while the first load runs, then the rows in the cached order with the open one marked", async () => {
    const answer = deferred<Chat[]>();
    api.chats.list.mockReturnValue(answer.promise);
    useAppStore.setState({ activeChatId: "chat-0002" });
    renderWithCache(<ChatList archived={false} />);
    expect(screen.getByLabelText("Загрузка чатов")).toBeTruthy();
    answer.resolve([chat("chat-0001", { title: "Один" }), chat("chat-0002", { title: "Два" })]);
    await screen.findByText("Один");
    expect(rowTitles()).toEqual(["Один", "Два"]);
    expect(screen.getByRole("button", { name: /Два/ }).getAttribute("aria-current")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: /Один/ }));
    expect(useAppStore.getState().activeChatId).toBe("chat-0001");
  });

  it("shows the error with a retry that fetches again, also over older data", async () => {
    api.chats.list.mockRejectedValueOnce(new ApiError("нет", 500)).mockResolvedValueOnce([chat("chat-0001", { title: "Один" })]);
    renderWithCache(<ChatList archived />);
    expect(await screen.findByText("Не удалось загрузить чаты")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Повторить" }));
    expect(await screen.findByText("Один")).toBeTruthy();
    expect(api.chats.list).toHaveBeenLastCalledWith(true);
  });

  it.each([
    [false, "Пока нет чатов", true],
    [true, "Архив пуст", false],
  ])("empty list (archived %s) says %s", async (archived, title, hasAction) => {
    renderWithCache(<ChatList archived={archived} />);
    expect(await screen.findByText(title)).toBeTruthy();
    const action = screen.queryByRole("button", { name: "Новый чат" });
    expect(action !== null).toBe(hasAction);
    if (action) {
      fireEvent.click(action);
      expect(useAppStore.getState().dialog).toBe("newChat");
    }
  });

  it("keeps the chats the filter finds in title or last message, or says nothing was found", async () => {
    api.chats.list.mockResolvedValue([
      chat("chat-0001", { title: "Борис" }),
      chat("chat-0002", { title: "Вера", lastMessage: message("m1", 1, { text: "Про БОРЩ" }) }),
    ]);
    const { rerender } = renderWithCache(<ChatList archived={false} filter="бор" />);
    await screen.findByText("Борис");
    expect(rowTitles()).toEqual(["Борис", "Вера"]);
    rerender(<ChatList archived={false} filter="щ" />);
    expect(rowTitles()).toEqual(["Вера"]);
    rerender(<ChatList archived={false} filter="ничего" />);
    expect(screen.getByText("Ничего не найдено")).toBeTruthy();
  });

  it("a preference from the row menu replaces the chat entry and refetches the lists; a failure is a toast", async () => {
    const pinned = chat("chat-0001", { title: "Один", pinned: true });
    api.chats.list.mockResolvedValue([chat("chat-0001", { title: "Один" })]);
    api.chats.preferences.mockResolvedValueOnce(pinned).mockRejectedValueOnce(new ApiError("Чат не найден", 404));
    const { client } = renderWithCache(<ChatList archived={false} />);
    fireEvent.contextMenu(await screen.findByRole("button", { name: /Один/ }));
    api.chats.list.mockResolvedValue([pinned]);
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Закрепить чат" })));
    expect(api.chats.preferences).toHaveBeenCalledWith("chat-0001", { pinned: true });
    expect(client.getQueryData(queryKeys.chat("chat-0001"))).toEqual(pinned);
    expect(await screen.findByText("закреплён")).toBeTruthy();

    fireEvent.keyDown(screen.getByRole("button", { name: /Один/ }), { key: "ContextMenu" });
    expect(document.activeElement?.textContent).toBe("Открепить чат");
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "В архив" })));
    expect(api.chats.preferences).toHaveBeenLastCalledWith("chat-0001", { archived: true });
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "Чат не найден", tone: "error" });
  });
});

describe("Sidebar", () => {
  const renderSidebar = () => renderWithCache(<Sidebar showArchived={false} setShowArchived={() => {}} />);
  const tab = (name: string) =>
    within(screen.getByRole("navigation", { name: "Разделы" })).getByRole("button", { name: new RegExp(`^${name}`) });

  it.each([
    [150, "99+"],
    [7, "7"],
    [0, null],
  ])("an unread total of %s shows %s on the chats tab", async (total, shown) => {
    api.chats.list.mockImplementation(async (archived: boolean) =>
      archived ? [chat("c-archived", { unreadCount: 40 })] : [chat("c-000001", { unreadCount: total })],
    );
    renderSidebar();
    await screen.findByText("Chat c-000001");
    expect(tab("Чаты").querySelector(".qz-badge")?.textContent ?? null).toBe(shown);
  });

  it("the plus button opens the new-group dialog in the groups section and the new-chat dialog elsewhere", () => {
    renderSidebar();
    for (const [section, dialog] of [["Группы", "newGroup"], ["Контакты", "newChat"], ["Чаты", "newChat"]] as const) {
      fireEvent.click(tab(section));
      fireEvent.click(screen.getByRole("button", { name: "Новый чат" }));
      expect(useAppStore.getState().dialog).toBe(dialog);
    }
  });

  it("offers the message search from two characters and hands the text to it", () => {
    renderSidebar();
    const field = screen.getByLabelText("Поиск");
    fireEvent.change(field, { target: { value: " б " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(useAppStore.getState().dialog).toBeNull();
    expect(screen.queryByText(/во всех сообщениях/)).toBeNull();

    fireEvent.change(field, { target: { value: " бо " } });
    expect(screen.getByRole("button", { name: "Искать «бо» во всех сообщениях →" })).toBeTruthy();
    fireEvent.keyDown(field, { key: "Enter" });
    expect(useAppStore.getState().dialog).toBe("search");
    expect(takeMessageSearchSeed()).toBe("бо");

    fireEvent.click(screen.getByRole("button", { name: "Закрыть поиск" }));
    expect((field as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("button", { name: "Закрыть поиск" })).toBeNull();
  });

  it.each([
    ["online", "онлайн"],
    ["connecting", "подключение"],
    ["offline", "нет сети"],
  ] as const)("connection %s reads %s", (connection, text) => {
    useAppStore.setState({ connection });
    renderWithCache(<ConnectionBadge />);
    expect(screen.getByRole("status").textContent).toBe(text);
  });
});

describe("in English", () => {
  it("the typing line says is or are by the number of people; Russian keeps one wording", async () => {
    api.chats.list.mockResolvedValue([chat("chat-0001", { title: "Boris" })]);
    renderWithCache(<ChatList archived={false} />);
    const row = await screen.findByRole("button", { name: /Boris/ });
    const typing = (who: string[]) =>
      act(() => who.forEach((name, i) => useAppStore.getState().setTyping("chat-0001", { userId: `u-00000${i}`, displayName: name, at: Date.now() })));
    typing(["Борис", "Вера"]);
    expect(within(row).getByText("Борис, Вера печатает…")).toBeTruthy();

    await act(() => switchLanguage("en"));
    expect(within(row).getByText("Борис, Вера are typing…")).toBeTruthy();
    act(() => useAppStore.getState().clearTyping("chat-0001", "u-000001"));
    expect(within(row).getByText("Борис is typing…")).toBeTruthy();
  });

  it("the search line wraps the query in the sentence, and the chats tab is named with its unread count", async () => {
    api.chats.list.mockResolvedValue([chat("c-000001", { unreadCount: 7 })]);
    await switchLanguage("en");
    renderWithCache(<Sidebar showArchived={false} setShowArchived={() => {}} />);
    await screen.findByText("Chat c-000001");
    fireEvent.change(screen.getByLabelText("Search"), { target: { value: " bo " } });
    expect(screen.getByRole("button", { name: "Search all messages for “bo” →" })).toBeTruthy();
    const tabs = screen.getByRole("navigation", { name: "Sections" });
    expect(within(tabs).getByRole("button", { name: /^Chats ?, unread: 7$/ })).toBeTruthy();
  });
});

describe("ContactsPanel", () => {
  it("asks for two characters; a blank and one letter start no search", async () => {
    renderWithCache(<ContactsPanel />);
    expect(screen.getByText(/Введите минимум 2 символа/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Поиск пользователей"), { target: { value: " a" } });
    await waitFor(() => expect(screen.queryByText(/Введите минимум 2 символа/)).toBeNull(), { timeout: 1000 });
    expect(api.users.search).not.toHaveBeenCalled();
    expect(screen.queryByText("Пользователи не найдены")).toBeNull();
  });

  it("says when nobody is found", async () => {
    renderWithCache(<ContactsPanel />);
    fireEvent.change(screen.getByLabelText("Поиск пользователей"), { target: { value: " bo " } });
    expect(await screen.findByText("Пользователи не найдены", undefined, { timeout: 1500 })).toBeTruthy();
    expect(api.users.search).toHaveBeenCalledWith("bo");
  });

  it("writing starts the chat, puts it into the list, opens it and switches to the chats; all buttons wait together", async () => {
    api.users.search.mockResolvedValue([person("u-000001"), person("u-000002", { presence: "online" })]);
    const created = deferred<Chat>();
    api.chats.createDirect.mockReturnValue(created.promise);
    const client = testClient();
    client.setQueryData(queryKeys.chats(false), [chat("chat-0009")]);
    useAppStore.setState({ section: "contacts", dialog: "newChat" });
    renderWithCache(<ContactsPanel />, client);
    fireEvent.change(screen.getByLabelText("Поиск пользователей"), { target: { value: "имя" } });
    const buttons = await screen.findAllByRole("button", { name: /Написать/ }, { timeout: 1500 });
    expect(screen.getByLabelText("в сети")).toBeTruthy();
    fireEvent.click(buttons[1]!);
    for (const button of screen.getAllByRole("button", { name: /Написать/ })) expect((button as HTMLButtonElement).disabled).toBe(true);
    await act(async () => created.resolve(chat("chat-0001", { lastActivityAt: "2026-02-01T00:00:00Z" })));
    expect(api.chats.createDirect).toHaveBeenCalledWith("u-000002");
    expect(client.getQueryData<Chat[]>(queryKeys.chats(false))?.map((c) => c.id)).toEqual(["chat-0001", "chat-0009"]);
    expect(useAppStore.getState()).toMatchObject({ activeChatId: "chat-0001", dialog: null, section: "chats" });
  });

  it("a refused start is a toast with the server's message and changes nothing", async () => {
    api.users.search.mockResolvedValue([person("u-000001")]);
    api.chats.createDirect.mockRejectedValue(new ApiError("Пользователь ограничил сообщения", 403));
    useAppStore.setState({ section: "contacts" });
    renderWithCache(<ContactsPanel />);
    fireEvent.change(screen.getByLabelText("Поиск пользователей"), { target: { value: "имя" } });
    const write = await screen.findByRole("button", { name: /Написать/ }, { timeout: 1500 });
    await act(async () => fireEvent.click(write));
    expect(useAppStore.getState()).toMatchObject({ section: "contacts", activeChatId: null });
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "Пользователь ограничил сообщения", tone: "error" });
  });

  it("the blocked list: unblock reloads it and confirms; a failed load reads as empty, a failed unblock changes nothing", async () => {
    api.users.blocked.mockResolvedValueOnce([person("u-000001"), person("u-000002")]).mockResolvedValueOnce([person("u-000002")]);
    api.users.unblock.mockResolvedValueOnce(null).mockRejectedValueOnce(new ApiError("нет", 500));
    renderWithCache(<ContactsPanel />);
    const list = await screen.findByRole("list", { name: "Заблокированные пользователи" });
    await act(async () => fireEvent.click(within(list).getByRole("button", { name: "Разблокировать Имя u-000001" })));
    expect(api.users.unblock).toHaveBeenCalledWith("u-000001");
    expect(within(list).queryByText("Имя u-000001")).toBeNull();
    expect(useAppStore.getState().toasts.at(-1)).toMatchObject({ title: "Пользователь разблокирован", tone: "success" });
    await act(async () => fireEvent.click(within(list).getByRole("button", { name: /Разблокировать/ })));
    expect(within(list).getByText("Имя u-000002")).toBeTruthy();
    expect(api.users.blocked).toHaveBeenCalledTimes(2);
  });

  it("after two quick unblocks the older reload, arriving last, does not bring anyone back", async () => {
    const reloads = [deferred<unknown[]>(), deferred<unknown[]>()];
    api.users.blocked
      .mockResolvedValueOnce([person("u-000001"), person("u-000002")])
      .mockReturnValueOnce(reloads[0]!.promise)
      .mockReturnValueOnce(reloads[1]!.promise);
    api.users.unblock.mockResolvedValue(null);
    renderWithCache(<ContactsPanel />);
    const list = await screen.findByRole("list", { name: "Заблокированные пользователи" });
    await act(async () => {
      fireEvent.click(within(list).getByRole("button", { name: "Разблокировать Имя u-000001" }));
      fireEvent.click(within(list).getByRole("button", { name: "Разблокировать Имя u-000002" }));
    });
    await act(async () => reloads[1]!.resolve([]));
    await act(async () => reloads[0]!.resolve([person("u-000002")]));
    expect(screen.getByText("Список пуст")).toBeTruthy();
  });

  it("a failed load of the blocked list shows it empty", async () => {
    api.users.blocked.mockRejectedValue(new ApiError("нет", 500));
    renderWithCache(<ContactsPanel />);
    await waitFor(() => expect(api.users.blocked).toHaveBeenCalled());
    expect(screen.getByText("Список пуст")).toBeTruthy();
  });
});

describe("GroupsPanel", () => {
  it("lists only the groups of the ordinary list; none shows the empty state; the button opens the new group", async () => {
    api.chats.list.mockResolvedValue([chat("c-000001", { title: "Личный" }), chat("c-000002", { title: "Клуб", type: "group" })]);
    renderWithCache(<GroupsPanel />);
    expect(screen.getByText("Групп пока нет")).toBeTruthy();
    expect(await screen.findByText("Клуб")).toBeTruthy();
    expect(rowTitles()).toEqual(["Клуб"]);
    fireEvent.click(screen.getByRole("button", { name: "Создать группу" }));
    expect(useAppStore.getState().dialog).toBe("newGroup");
  });
});
