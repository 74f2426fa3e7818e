import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Chat, Member, Role, User } from "@ombrix/protocol";
import { createQueryClient, queryKeys } from "../../core/cache";
import { switchLanguage } from "../../core/i18n";
import { useAppStore } from "../../core/store";
import { installFakeFetch, deferred, type Reply, type SeenRequest } from "../../core/testing/fakeFetch";
import { chat as chatRecord } from "../../core/testing/records";
import { handleShortcut } from "../shell/shortcuts";
import ChatInfoPanel from "./ChatInfoPanel";

const CHAT_ID = "chat-0001";
const ME = "user-me-0001";

const person = (userId: string, displayName: string, role: Role): Member => ({
  userId,
  displayName,
  username: userId.replace(/-/g, "_"),
  avatarUrl: null,
  presence: "offline",
  role,
});

/** A group where the user has `myRole`; the others are an owner (unless it is the user), an admin and a member. */
function group(myRole: Role, extra: Partial<Chat> = {}): Chat {
  const members = [
    person(ME, "Я Сам", myRole),
    ...(myRole === "owner" ? [] : [person("user-owner-01", "Ольга", "owner")]),
    person("user-admin-01", "Антон", "admin"),
    person("user-membr-01", "Мария", "member"),
  ];
  return chatRecord(CHAT_ID, { type: "group", title: "Команда", myRole, memberCount: members.length, members, ...extra });
}

function direct(blockedByMe = false): Chat {
  return chatRecord(CHAT_ID, {
    title: "Борис",
    peer: { id: "user-peer-01", username: "boris", bio: "Люблю горы", presence: "online", lastSeenAt: null, blockedByMe },
  });
}

const initial = useAppStore.getState();
let client = createQueryClient();

function show(chat: Chat) {
  client = createQueryClient();
  client.setQueryData(queryKeys.chat(chat.id), chat);
  useAppStore.setState({ user: { id: ME } as User, activeChatId: chat.id, infoOpen: true });
  return render(
    <QueryClientProvider client={client}>
      <ChatInfoPanel chatId={chat.id} />
    </QueryClientProvider>,
  );
}

function serve(route: (request: SeenRequest) => Reply | Promise<Reply>) {
  return installFakeFetch(route);
}

const panel = () => screen.getByRole("complementary", { name: "Информация" });
const buttonNames = (scope: HTMLElement) => within(scope).queryAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent);
const infoActions = () => buttonNames(panel().querySelector(".qz-info__actions") as HTMLElement);
const rowActions = (name: string) => buttonNames(screen.getByText(name).closest("li") as HTMLElement);
const toasts = () => useAppStore.getState().toasts.map((t) => [t.title, t.tone]);

beforeEach(() => useAppStore.setState(initial, true));
afterEach(() => {
  vi.unstubAllGlobals();
  client.clear();
});

describe("what each role is offered", () => {
  const LEAVE = "Покинуть группу";
  const EDIT = "Изменить название и описание";
  const ADD = "Добавить участников";
  const REMOVE = "Удалить из группы";
  it.each([
    {
      role: "member" as const,
      actions: [LEAVE],
      avatar: false,
      rows: { Ольга: [], Антон: [], Мария: [], "Я Сам": [] },
    },
    {
      role: "admin" as const,
      actions: [EDIT, ADD, LEAVE],
      avatar: true,
      rows: { Ольга: [], Антон: [REMOVE], Мария: [REMOVE], "Я Сам": [] },
    },
    {
      role: "owner" as const,
      actions: [EDIT, ADD, LEAVE, "Удалить группу"],
      avatar: true,
      rows: {
        Антон: ["Снять администратора", "Передать владение", REMOVE],
        Мария: ["Назначить администратором", "Передать владение", REMOVE],
        "Я Сам": [],
      },
    },
  ])("a group $role", ({ role, actions, avatar, rows }) => {
    show(group(role));
    expect(infoActions()).toEqual(actions);
    expect(screen.queryByRole("button", { name: "Загрузить аватар группы" }) !== null).toBe(avatar);
    expect(within(panel()).getAllByRole("tab").map((t) => t.textContent)).toEqual(["О чате", "Участники", "Файлы"]);
    const roleText = { owner: "владелец", admin: "администратор", member: "участник" }[role];
    expect(within(panel()).getByText("Ваша роль").nextElementSibling?.textContent).toBe(roleText);

    fireEvent.click(screen.getByRole("tab", { name: "Участники" }));
    for (const [name, expected] of Object.entries(rows)) expect(rowActions(name)).toEqual(expected);
    expect(screen.getByText("(вы)").closest("li")?.textContent).toContain("Я Сам");
  });

  it("a direct chat: the peer's profile, block, delete and two tabs", () => {
    show(direct());
    expect(within(panel()).getByText("@boris")).toBeTruthy();
    expect(within(panel()).getByText("Люблю горы")).toBeTruthy();
    expect(within(panel()).getByRole("img", { name: "в сети" })).toBeTruthy();
    expect(infoActions()).toEqual(["Заблокировать пользователя", "Удалить чат"]);
    expect(within(panel()).getAllByRole("tab").map((t) => t.textContent)).toEqual(["О чате", "Файлы"]);
    expect(within(panel()).queryByText("Ваша роль")).toBeNull();
    expect(screen.queryByRole("button", { name: "Загрузить аватар группы" })).toBeNull();
  });

  it("draws nothing until the chat record is there", () => {
    client = createQueryClient();
    serve(() => new Promise<Reply>(() => {}));
    useAppStore.setState({ activeChatId: CHAT_ID, infoOpen: true });
    const { container } = render(
      <QueryClientProvider client={client}>
        <ChatInfoPanel chatId={CHAT_ID} />
      </QueryClientProvider>,
    );
    expect(container.innerHTML).toBe("");
  });
});

describe("in English", () => {
  // Russian keeps one wording whatever the number; English needs the plural form of each count.
  it.each([
    [1, "1 member", "1 участников"],
    [3, "3 members", "3 участников"],
    [21, "21 members", "21 участников"],
  ])("%i members read %j, and %j in Russian", async (count, english, russian) => {
    show(group("owner", { memberCount: count, createdAt: "2025-03-05T12:00:00.000Z" }));
    const subtitle = () => document.querySelector(".qz-info__subtitle")?.textContent;
    const value = (label: string) => screen.getByText(label).nextElementSibling?.textContent;
    expect(subtitle()).toBe(russian);
    expect(value("Создан")).toBe("05.03.2025");

    // The open panel follows a language switch at once, dates and role names included.
    await act(() => switchLanguage("en"));
    expect(screen.getByRole("complementary", { name: "Info" })).toBeTruthy();
    expect(subtitle()).toBe(english);
    expect(value("Created")).toBe("Mar 5, 2025");
    expect(value("Your role")).toBe("owner");
  });
});

describe("panel actions", () => {
  it("saves trimmed settings with null for an empty description and shows the answer", async () => {
    const saved = group("owner", { title: "Новое", description: null });
    const server = serve((r) => (r.url === `/api/chats/${CHAT_ID}` ? { body: saved } : { body: [] }));
    show(group("owner", { description: "Старое" }));
    fireEvent.click(screen.getByRole("button", { name: "Изменить название и описание" }));
    const dialog = screen.getByRole("dialog", { name: "Настройки группы" });
    expect((within(dialog).getByLabelText("Описание") as HTMLTextAreaElement).value).toBe("Старое");
    fireEvent.change(within(dialog).getByLabelText("Название"), { target: { value: "  Новое " } });
    fireEvent.change(within(dialog).getByLabelText("Описание"), { target: { value: "   " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Сохранить" }));

    await vi.waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const patch = server.requests.find((r) => r.method === "PATCH")!;
    expect(patch.url).toBe(`/api/chats/${CHAT_ID}`);
    expect(patch.body).toEqual({ title: "Новое", description: null });
    // The cache tells its readers on its own schedule, which may come after the dialog has gone.
    await vi.waitFor(() => expect(within(panel()).getByText("Новое")).toBeTruthy());
    expect(toasts()).toEqual([["Группа обновлена", "success"]]);
  });

  it("keeps the settings dialog and the cache when the server refuses", async () => {
    serve(() => ({ status: 400, body: { message: "Название: от 2 до 80 символов" } }));
    show(group("admin"));
    fireEvent.click(screen.getByRole("button", { name: "Изменить название и описание" }));
    fireEvent.change(screen.getByLabelText("Название"), { target: { value: "Я" } });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    await vi.waitFor(() => expect(toasts()).toEqual([["Название: от 2 до 80 символов", "error"]]));
    expect((screen.getByLabelText("Название") as HTMLInputElement).value).toBe("Я");
    expect(client.getQueryData<Chat>(queryKeys.chat(CHAT_ID))?.title).toBe("Команда");
  });

  it("blocks the peer, then shows the unblock button from the refetched record", async () => {
    let blocked = false;
    const server = serve((r) => {
      if (r.url === "/api/users/user-peer-01/block") {
        blocked = r.method === "POST";
        return { body: { ok: true } };
      }
      return r.url === `/api/chats/${CHAT_ID}` ? { body: direct(blocked) } : { body: [] };
    });
    show(direct());
    fireEvent.click(screen.getByRole("button", { name: "Заблокировать пользователя" }));
    await screen.findByRole("button", { name: "Разблокировать пользователя" });
    expect(toasts()).toEqual([["Пользователь заблокирован", "success"]]);
    fireEvent.click(screen.getByRole("button", { name: "Разблокировать пользователя" }));
    await screen.findByRole("button", { name: "Заблокировать пользователя" });
    expect(toasts().at(-1)).toEqual(["Блокировка снята", "success"]);
    expect(server.paths().filter((p) => p.includes("/block"))).toEqual([
      "POST /api/users/user-peer-01/block",
      "DELETE /api/users/user-peer-01/block",
    ]);
  });

  it.each([
    ["leaving a group", group("member"), "Покинуть группу", `POST /api/chats/${CHAT_ID}/leave`],
    ["deleting a direct chat", direct(), "Удалить чат", `DELETE /api/chats/${CHAT_ID}`],
  ])("%s closes the panel and the chat without a question or a toast", async (_label, chat, button, request) => {
    const confirm = vi.fn(() => true);
    vi.stubGlobal("confirm", confirm);
    const server = serve(() => ({ status: 204 }));
    show(chat);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await vi.waitFor(() => expect(useAppStore.getState().activeChatId).toBeNull());
    expect(useAppStore.getState().infoOpen).toBe(false);
    expect(server.paths()[0]).toBe(request);
    expect(confirm).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  it("deletes the group only after the question, and a refusal keeps the chat open", async () => {
    const confirm = vi.fn(() => false);
    vi.stubGlobal("confirm", confirm);
    const server = serve(() => ({ status: 403, body: { message: "Удалить группу может только владелец" } }));
    show(group("owner"));
    fireEvent.click(screen.getByRole("button", { name: "Удалить группу" }));
    expect(confirm).toHaveBeenCalledWith("Удалить группу для всех участников?");
    expect(server.requests).toHaveLength(0);

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole("button", { name: "Удалить группу" }));
    await vi.waitFor(() => expect(toasts()).toEqual([["Удалить группу может только владелец", "error"]]));
    expect(useAppStore.getState()).toMatchObject({ activeChatId: CHAT_ID, infoOpen: true });
  });

  it("a member action shows the answer at once and converges on the server's state after a newer event", async () => {
    const answer = deferred<Reply>();
    const current = group("admin");
    current.members = current.members!.filter((m) => m.userId !== "user-membr-01").concat(person("user-new-0001", "Вера", "member"));
    const server = serve((r) => (r.method === "DELETE" ? answer.promise : { body: current }));
    show(group("admin"));
    fireEvent.click(screen.getByRole("tab", { name: "Участники" }));
    fireEvent.click(within(screen.getByText("Мария").closest("li")!).getByRole("button", { name: "Удалить из группы" }));
    expect(server.paths()[0]).toBe(`DELETE /api/chats/${CHAT_ID}/members/user-membr-01`);

    // While the removal runs, an event brings a newer record: Vera was added by someone else.
    const withVera = group("admin");
    withVera.members = [...withVera.members!, person("user-new-0001", "Вера", "member")];
    act(() => client.setQueryData(queryKeys.chat(CHAT_ID), withVera));
    await screen.findByText("Вера");

    // The removal's answer was made before Vera joined; it shows at once, and the refetch restores her.
    const stale = group("admin");
    stale.members = stale.members!.filter((m) => m.userId !== "user-membr-01");
    await act(async () => answer.resolve({ body: stale }));
    await vi.waitFor(() => expect(screen.queryByText("Мария")).toBeNull());
    await screen.findByText("Вера");
    expect(server.paths()).toContain(`GET /api/chats/${CHAT_ID}`);
    expect(toasts()).toEqual([]);
  });

  it("a failed member action leaves the row as it was", async () => {
    serve(() => ({ status: 403, body: { message: "Недостаточно прав" } }));
    show(group("admin"));
    fireEvent.click(screen.getByRole("tab", { name: "Участники" }));
    fireEvent.click(within(screen.getByText("Антон").closest("li")!).getByRole("button", { name: "Удалить из группы" }));
    await vi.waitFor(() => expect(toasts()).toEqual([["Недостаточно прав", "error"]]));
    expect(screen.getByText("Антон")).toBeTruthy();
  });

  it("the files tab shows the empty state and asks the server once within 30 seconds", async () => {
    const server = serve(() => ({ body: [] }));
    show(group("member"));
    fireEvent.click(screen.getByRole("tab", { name: "Файлы" }));
    await screen.findByText("Файлов пока нет");
    fireEvent.click(screen.getByRole("tab", { name: "О чате" }));
    fireEvent.click(screen.getByRole("tab", { name: "Файлы" }));
    await screen.findByText("Файлов пока нет");
    expect(server.paths()).toEqual([`GET /api/chats/${CHAT_ID}/media`]);
  });

  it("the files tab puts pictures in a grid and other files in rows, each opening in a new window", async () => {
    serve(() => ({
      body: [
        { id: "file-0001", kind: "image", url: "/api/files/a.png", fileName: "a.png", size: 2048, durationSec: null },
        { id: "file-0002", kind: "file", url: "/api/files/b.pdf", fileName: "отчёт.pdf", size: 1536, durationSec: null },
      ],
    }));
    show(group("member"));
    fireEvent.click(screen.getByRole("tab", { name: "Файлы" }));
    const image = await screen.findByRole("img", { name: "a.png" });
    expect(image.closest("a")?.getAttribute("href")).toBe("/api/files/a.png");
    const file = screen.getByText("отчёт.pdf").closest("a")!;
    expect(file.getAttribute("target")).toBe("_blank");
    expect(file.getAttribute("rel")).toBe("noopener noreferrer");
    expect(file.textContent).toContain("2 КБ");
  });
});

describe("keyboard", () => {
  it("the panel takes the focus and gives it back; Escape closes its own dialog first, then the panel", () => {
    window.addEventListener("keydown", handleShortcut, true);
    const header = document.body.appendChild(document.createElement("button"));
    try {
      header.focus();
      const { unmount } = show(group("owner"));
      expect(document.activeElement?.getAttribute("aria-label")).toBe("Закрыть панель");
      const opener = screen.getByRole("button", { name: "Добавить участников" });
      opener.focus();
      fireEvent.click(opener);
      expect(document.activeElement?.getAttribute("aria-label")).toBe("Найти пользователя");
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(useAppStore.getState().infoOpen).toBe(true);
      expect(document.activeElement).toBe(opener);
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      expect(useAppStore.getState().infoOpen).toBe(false);
      // The main layout removes the closed panel; the focus goes back to what opened it.
      unmount();
      expect(document.activeElement).toBe(header);
    } finally {
      header.remove();
      window.removeEventListener("keydown", handleShortcut, true);
    }
  });

  it("the tabs move with the arrow keys, Home and End, round the ends", () => {
    serve(() => ({ body: [] }));
    show(group("member"));
    const selected = () => screen.getAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")?.textContent;
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    screen.getByRole("tab", { name: "О чате" }).focus();
    press("ArrowRight");
    expect([selected(), document.activeElement?.textContent]).toEqual(["Участники", "Участники"]);
    press("End");
    expect(selected()).toBe("Файлы");
    press("ArrowRight");
    expect(selected()).toBe("О чате");
    press("ArrowLeft");
    expect(selected()).toBe("Файлы");
    press("Home");
    expect(selected()).toBe("О чате");
    expect(screen.getByRole("tabpanel").getAttribute("aria-labelledby")).toBe(document.activeElement?.id);
  });
});

describe("the add-member search", () => {
  it("drops users who are already members and adds the picked one, staying open", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const server = serve((r) => {
        if (r.url.startsWith("/api/users/search")) {
          return {
            body: [
              { id: "user-membr-01", displayName: "Мария", username: "maria", avatarUrl: null, presence: "offline" },
              { id: "user-new-0001", displayName: "Вера", username: "vera", avatarUrl: null, presence: "online" },
            ],
          };
        }
        return r.url.startsWith(`/api/chats/${CHAT_ID}`) ? { body: group("owner") } : { body: [] };
      });
      show(group("owner"));
      fireEvent.click(screen.getByRole("button", { name: "Добавить участников" }));
      const dialog = screen.getByRole("dialog", { name: "Добавить участников" });
      fireEvent.change(within(dialog).getByLabelText("Найти пользователя"), { target: { value: "ma" } });
      await act(async () => vi.advanceTimersByTime(320));
      const found = await within(dialog).findByRole("list", { name: "Найденные пользователи" });
      await within(found).findByText("Вера");
      expect(within(found).queryByText("Мария")).toBeNull();

      fireEvent.click(within(found).getByText("Вера"));
      await vi.waitFor(() => expect(toasts()).toEqual([["Участник добавлен", "success"]]));
      expect(server.requests.find((r) => r.method === "POST")?.body).toEqual({ userIds: ["user-new-0001"] });
      expect((within(dialog).getByLabelText("Найти пользователя") as HTMLInputElement).value).toBe("");
      expect(screen.getByRole("dialog", { name: "Добавить участников" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
