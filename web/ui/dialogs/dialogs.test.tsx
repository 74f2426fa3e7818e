import { act, fireEvent, renderHook, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat } from "@ombrix/protocol";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { useAppStore } from "../../core/store";
import { chat, message } from "../../core/testing/records";
import { deferred, person, renderWithCache, testClient } from "../sidebar/testing";
import ForwardDialog from "./ForwardDialog";
import NewChatDialog from "./NewChatDialog";
import NewGroupDialog from "./NewGroupDialog";
import SearchDialog from "./SearchDialog";
import { seedMessageSearch } from "./searchSeed";
import { useJumpTarget } from "../conversation/messageJump";

const api = vi.hoisted(() => ({
  chats: { list: vi.fn(), createDirect: vi.fn(), createGroup: vi.fn() },
  users: { search: vi.fn() },
  messages: { send: vi.fn(), search: vi.fn() },
}));
vi.mock("../../core/api/catalogue", async (original) => ({
  ...(await original<object>()),
  chatsApi: api.chats,
  usersApi: api.users,
  messagesApi: api.messages,
}));

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  for (const group of Object.values(api)) for (const fn of Object.values(group)) fn.mockReset();
  api.chats.list.mockResolvedValue([]);
  api.users.search.mockResolvedValue([]);
  api.messages.search.mockResolvedValue([]);
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const lastToast = () => useAppStore.getState().toasts.at(-1);

describe("NewChatDialog", () => {
  it("takes the focus, asks for two characters, says when nobody is found", async () => {
    useAppStore.setState({ dialog: "newChat" });
    renderWithCache(<NewChatDialog />);
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Например, bob"));
    expect(screen.getByText("Введите минимум 2 символа.")).toBeTruthy();
    type("Поиск по username или имени", "zz");
    expect(await screen.findByText("Никого не нашли. Проверьте username.", undefined, { timeout: 1500 })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Закрыть" })[1]!);
    expect(useAppStore.getState().dialog).toBeNull();
  });

  it("a click starts the chat (the row selected meanwhile), opens it and leaves the section alone", async () => {
    api.users.search.mockResolvedValue([person("u-000001")]);
    const created = deferred<Chat>();
    api.chats.createDirect.mockReturnValue(created.promise);
    useAppStore.setState({ dialog: "newChat", section: "contacts" });
    const client = testClient();
    renderWithCache(<NewChatDialog />, client);
    type("Поиск по username или имени", "имя");
    const row = await screen.findByRole("button", { name: /Имя u-000001/ }, { timeout: 1500 });
    fireEvent.click(row);
    expect(row.getAttribute("aria-pressed")).toBe("true");
    await act(async () => created.resolve(chat("chat-0001")));
    expect(client.getQueryData<Chat[]>(queryKeys.chats(false))?.map((c) => c.id)).toEqual(["chat-0001"]);
    expect(useAppStore.getState()).toMatchObject({ activeChatId: "chat-0001", dialog: null, section: "contacts" });
  });
});

describe("NewGroupDialog", () => {
  const create = () => screen.getByRole("button", { name: "Создать группу" }) as HTMLButtonElement;

  it.each([
    ["", true],
    [" К ", true],
    [" ab ", false],
  ])("a title of %j leaves the button disabled: %s", (title, disabled) => {
    renderWithCache(<NewGroupDialog />);
    type("Название группы", title);
    expect(create().disabled).toBe(disabled);
  });

  it("sends the trimmed title, no empty description, and the members in picking order after a removal", async () => {
    api.users.search.mockResolvedValue([person("u-000001"), person("u-000002"), person("u-000003")]);
    api.chats.createGroup.mockResolvedValue(chat("chat-0001", { type: "group" }));
    useAppStore.setState({ dialog: "newGroup" });
    renderWithCache(<NewGroupDialog />);
    type("Название группы", " ab ");
    type("Описание группы", "   ");
    type("Добавить участников", "имя");
    await screen.findByRole("button", { name: /Имя u-000003/ }, { timeout: 1500 });
    for (const id of ["u-000003", "u-000001", "u-000002"]) fireEvent.click(screen.getByRole("button", { name: new RegExp(`Имя ${id}`) }));
    const chips = screen.getByRole("list", { name: "Выбранные участники" });
    expect(within(chips).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Имя u-000003", "Имя u-000001", "Имя u-000002"]);
    fireEvent.click(within(chips).getByRole("button", { name: "Убрать Имя u-000001" }));
    await act(async () => fireEvent.click(create()));
    expect(api.chats.createGroup).toHaveBeenCalledWith({ title: "ab", memberIds: ["u-000003", "u-000002"] });
    expect(useAppStore.getState()).toMatchObject({ activeChatId: "chat-0001", dialog: null });
    expect(lastToast()).toMatchObject({ title: "Группа создана", tone: "success" });
  });

  it("a refusal keeps everything typed and picked; the button waits while the request runs", async () => {
    const answer = deferred<Chat>();
    api.chats.createGroup.mockReturnValue(answer.promise);
    renderWithCache(<NewGroupDialog />);
    type("Название группы", "Клуб");
    type("Описание группы", " про книги ");
    fireEvent.click(create());
    expect(create().disabled).toBe(true);
    await act(async () => answer.reject(new ApiError("Слишком много участников", 400)));
    expect(api.chats.createGroup).toHaveBeenCalledWith({ title: "Клуб", description: "про книги", memberIds: [] });
    expect(lastToast()).toMatchObject({ title: "Слишком много участников", tone: "error" });
    expect((screen.getByLabelText("Название группы") as HTMLInputElement).value).toBe("Клуб");
    expect(create().disabled).toBe(false);
  });
});

describe("ForwardDialog", () => {
  const original = message("m-000001", 5, { text: "важное", chatId: "chat-0001" });

  it("lists groups with their member count and others with the last message; sends and reports", async () => {
    api.chats.list.mockResolvedValue([
      chat("chat-0001", { title: "Исходный", lastMessage: message("m9", 9, { text: "последнее" }) }),
      chat("chat-0002", { title: "Клуб", type: "group", memberCount: 1 }),
    ]);
    const sent = deferred<unknown>();
    api.messages.send.mockReturnValue(sent.promise);
    const onClose = vi.fn();
    const client = testClient();
    client.setQueryData(queryKeys.chats(true), []);
    renderWithCache(<ForwardDialog message={original} onClose={onClose} />, client);
    expect(await screen.findByText("1 участников")).toBeTruthy();
    expect(screen.getByText("последнее")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Клуб/ }));
    for (const button of screen.getAllByRole("button", { name: /Исходный|Клуб/ })) expect((button as HTMLButtonElement).disabled).toBe(true);
    await act(async () => sent.resolve({ message: original }));
    expect(api.messages.send).toHaveBeenCalledWith("chat-0002", expect.objectContaining({ text: "важное", forwardedFromId: "m-000001" }));
    expect(api.messages.send.mock.calls[0]![1].clientId).toMatch(/.{8,}/);
    expect(client.getQueryState(queryKeys.chats(true))?.isInvalidated).toBe(true);
    expect(lastToast()).toMatchObject({ title: "Сообщение переслано", tone: "success" });
    expect(onClose).toHaveBeenCalled();
  });

  it("a message without text is sent without it; a failure stays open with the server's message", async () => {
    api.chats.list.mockResolvedValue([chat("chat-0002", { title: "Клуб" })]);
    api.messages.send.mockRejectedValue(new ApiError("Вы заблокированы", 403));
    const onClose = vi.fn();
    renderWithCache(<ForwardDialog message={{ ...original, text: null }} onClose={onClose} />);
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: /Клуб/ })));
    expect(api.messages.send.mock.calls[0]![1]).not.toHaveProperty("text");
    expect(lastToast()).toMatchObject({ title: "Вы заблокированы", tone: "error" });
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: /Клуб/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("says when there is no chat to forward to", async () => {
    renderWithCache(<ForwardDialog message={original} onClose={() => {}} />);
    expect(await screen.findByText("Нет доступных чатов")).toBeTruthy();
  });
});

describe("MessageSearchDialog", () => {
  it("cannot search within a chat while none is open; starts from the sidebar's text once", async () => {
    seedMessageSearch("встреча");
    renderWithCache(<SearchDialog />);
    expect((screen.getByRole("button", { name: "В чате" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Что искать?") as HTMLInputElement).value).toBe("встреча");
    await waitFor(() => expect(api.messages.search).toHaveBeenCalledWith("встреча", 30, undefined), { timeout: 1500 });
    expect(await screen.findByText("Сообщений не найдено")).toBeTruthy();
  });

  it("searches the open chat when asked; a result without text reads 'вложение' and opens its chat", async () => {
    useAppStore.setState({ activeChatId: "chat-0001", dialog: "search" });
    api.messages.search.mockResolvedValue([message("m-000001", 1, { chatId: "chat-0003", text: null, senderName: "Вера" })]);
    const client = testClient();
    client.setQueryData<Chat[]>(queryKeys.chats(true), [chat("chat-0003", { title: "Семья", archived: true })]);
    renderWithCache(<SearchDialog />, client);
    expect((screen.getByLabelText("Что искать?") as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "В чате" }));
    type("Что искать?", " фото ");
    const result = await screen.findByRole("button", { name: /Вера/ }, { timeout: 1500 });
    expect(api.messages.search).toHaveBeenCalledWith("фото", 30, "chat-0001");
    expect(client.getQueryData(queryKeys.searchMessages("фото", "chat-0001"))).toBeTruthy();
    expect(within(result).getByText("вложение")).toBeTruthy();
    // Which chat the message is in, also for an archived one.
    expect(within(result).getByText("Семья")).toBeTruthy();
    const jump = renderHook(() => useJumpTarget("chat-0003"));
    fireEvent.click(result);
    expect(useAppStore.getState()).toMatchObject({ activeChatId: "chat-0003", dialog: null });
    // The conversation is asked to show that message, not only the chat's newest.
    expect(jump.result.current).toEqual({ chatId: "chat-0003", messageId: "m-000001", seq: 1 });
  });
});
