import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session, User } from "@ombrix/protocol";
import { ApiError } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { switchLanguage } from "../../core/i18n";
import { PREF_KEYS, readPreference, useAppStore } from "../../core/store";
import { deferred, renderWithCache, testClient } from "../sidebar/testing";
import SettingsDialog from "./SettingsDialog";
import { SCALE_SAVE_DELAY_MS } from "./AppearanceSection";
import { formatSessionTime } from "./sessionTime";

const api = vi.hoisted(() => ({
  users: { updateProfile: vi.fn(), updateSettings: vi.fn(), setAvatar: vi.fn(), removeAvatar: vi.fn() },
  auth: { sessions: vi.fn(), revokeSession: vi.fn(), revokeAll: vi.fn(), changePassword: vi.fn(), deleteAccount: vi.fn() },
  chats: { unread: vi.fn() },
}));
const signOut = vi.hoisted(() => vi.fn());
const upload = vi.hoisted(() => vi.fn());
vi.mock("../../core/api/catalogue", async (original) => ({
  ...(await original<object>()),
  usersApi: api.users,
  authApi: api.auth,
  chatsApi: api.chats,
}));
vi.mock("../../core/api/upload", () => ({ uploadFile: upload }));
vi.mock("../../core/session", () => ({ signOut }));

const USER: User = {
  id: "me-000001",
  username: "anna",
  displayName: "Анна",
  email: "anna@example.com",
  bio: null,
  avatarUrl: null,
  theme: "dark",
  textScale: 1,
  notifyMessages: true,
  notifySound: true,
  readReceipts: true,
  presencePrivacy: "everyone",
  lastSeenPrivacy: "contacts",
};

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  useAppStore.setState({ user: USER, status: "authed", dialog: "settings", theme: "dark", textScale: 1 });
  for (const group of Object.values(api)) for (const fn of Object.values(group)) fn.mockReset();
  signOut.mockReset().mockResolvedValue(undefined);
  upload.mockReset();
  api.users.updateSettings.mockImplementation(async (body: Partial<User>) => ({ ...useAppStore.getState().user!, ...body }));
});
afterEach(() => vi.restoreAllMocks());

const open = (section: string) => fireEvent.click(within(screen.getByRole("navigation", { name: "Разделы настроек" })).getByRole("button", { name: section }));
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const lastToast = () => useAppStore.getState().toasts.at(-1);
// The test document has no blocking prompt of its own.
const stubConfirm = <T,>(fn: T): T => {
  Object.defineProperty(window, "confirm", { value: fn, configurable: true, writable: true });
  return fn;
};

describe("settings frame", () => {
  it("shows nothing without a user and starts afresh on the profile with the stored values", () => {
    useAppStore.setState({ user: null });
    const { unmount } = renderWithCache(<SettingsDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
    unmount();

    useAppStore.setState({ user: USER });
    const first = renderWithCache(<SettingsDialog />);
    type("Имя", "Несохранённое");
    first.unmount();
    renderWithCache(<SettingsDialog />);
    expect((screen.getByLabelText("Имя") as HTMLInputElement).value).toBe("Анна");
    expect(screen.getByLabelText("Username").getAttribute("aria-describedby")).toBe(screen.getByText("Латиница, цифры и _").id);
  });
});

describe("profile", () => {
  it("saves trimmed fields with an empty bio as null and takes the answer as the user", async () => {
    api.users.updateProfile.mockResolvedValue({ ...USER, displayName: "Анна Б" });
    renderWithCache(<SettingsDialog />);
    type("Имя", "  Анна Б ");
    type("Username", " anna_b ");
    type("О себе", "   ");
    await act(async () => fireEvent.click(button("Сохранить профиль")));
    expect(api.users.updateProfile).toHaveBeenCalledWith({ displayName: "Анна Б", username: "anna_b", bio: null });
    expect(useAppStore.getState().user?.displayName).toBe("Анна Б");
    expect(lastToast()).toMatchObject({ title: "Профиль обновлён", tone: "success" });
  });

  it.each([
    ["the server's message", new ApiError("Username занят", 409), "Username занят"],
    ["a fixed text for anything else", new TypeError("boom"), "Не удалось обновить аватар"],
  ])("a failed avatar upload reports %s and the button comes back", async (_name, error, shown) => {
    upload.mockReturnValue({ promise: Promise.reject(error), abort: () => {} });
    renderWithCache(<SettingsDialog />);
    const file = new File(["x"], "me.png", { type: "image/png" });
    await act(async () => fireEvent.change(screen.getByLabelText("Файл аватара"), { target: { files: [file] } }));
    expect(lastToast()).toMatchObject({ title: shown, tone: "error" });
    expect(button("Загрузить аватар").disabled).toBe(false);
  });

  it("uploads the chosen image, sets it and offers its removal", async () => {
    const uploaded = deferred<unknown>();
    upload.mockReturnValue({ promise: uploaded.promise, abort: () => {} });
    api.users.setAvatar.mockResolvedValue({ ...USER, avatarUrl: "/files/a.png" });
    api.users.removeAvatar.mockResolvedValue(USER);
    renderWithCache(<SettingsDialog />);
    const file = new File(["x"], "me.png", { type: "image/png" });
    fireEvent.change(screen.getByLabelText("Файл аватара"), { target: { files: [file] } });
    expect(button("Загрузка…").disabled).toBe(true);
    await act(async () => uploaded.resolve({ attachment: { id: "att-00001" } }));
    expect(upload).toHaveBeenCalledWith(file);
    expect(api.users.setAvatar).toHaveBeenCalledWith("att-00001");
    expect(lastToast()).toMatchObject({ title: "Аватар обновлён" });
    await act(async () => fireEvent.click(button("Удалить")));
    expect(api.users.removeAvatar).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Удалить" })).toBeNull();
  });
});

describe("look", () => {
  it("a theme applies at once, is stored, and only the theme goes to the server", async () => {
    renderWithCache(<SettingsDialog />);
    open("Вид");
    await act(async () => fireEvent.click(button("Светлая")));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(readPreference(PREF_KEYS.theme)).toBe("light");
    expect(api.users.updateSettings).toHaveBeenCalledWith({ theme: "light" });
  });

  it("the text scale shows its percentage, applies while moving and is sent once: on release, or when keys rest", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderWithCache(<SettingsDialog />);
    open("Вид");
    const slider = screen.getByRole("slider", { name: "Размер текста" });
    fireEvent.change(slider, { target: { value: "1.15" } });
    expect(screen.getByText("Размер текста: 115%")).toBeTruthy();
    expect(useAppStore.getState().textScale).toBe(1.15);
    expect(api.users.updateSettings).not.toHaveBeenCalled();
    await act(async () => fireEvent.pointerUp(slider));
    expect(api.users.updateSettings).toHaveBeenLastCalledWith({ textScale: 1.15 });
    // Four key presses in a row: nothing until they rest, then one request with the last value.
    for (const value of ["1.2", "1.25", "1.3", "1.35"]) {
      fireEvent.change(slider, { target: { value } });
      fireEvent.keyUp(slider, { key: "ArrowRight" });
      await act(async () => void vi.advanceTimersByTime(SCALE_SAVE_DELAY_MS - 100));
    }
    expect(api.users.updateSettings).toHaveBeenCalledTimes(1);
    await act(async () => void vi.advanceTimersByTime(100));
    expect(api.users.updateSettings).toHaveBeenCalledTimes(2);
    expect(api.users.updateSettings).toHaveBeenLastCalledWith({ textScale: 1.35 });
    await act(async () => void vi.advanceTimersByTime(5000));
    expect(api.users.updateSettings).toHaveBeenCalledTimes(2);
    vi.useRealTimers();
  });

  it.each<[string, () => void, () => unknown, unknown]>([
    ["theme", () => fireEvent.click(button("Светлая")), () => [useAppStore.getState().theme, readPreference(PREF_KEYS.theme)], ["dark", "dark"]],
    ["sound", () => fireEvent.click(screen.getByRole("switch", { name: "Звук новых сообщений" })),
      () => useAppStore.getState().soundEnabled, true],
    ["text size", () => {
      const slider = screen.getByRole("slider", { name: "Размер текста" });
      fireEvent.change(slider, { target: { value: "1.3" } });
      fireEvent.pointerUp(slider);
    }, () => [useAppStore.getState().textScale, document.documentElement.style.getPropertyValue("--qz-text-scale")], [1, "1"]],
  ])("a %s change the server did not take is undone with an error toast", async (_label, change, shown, held) => {
    api.users.updateSettings.mockRejectedValue(new TypeError("Failed to fetch"));
    renderWithCache(<SettingsDialog />);
    open("Вид");
    await act(async () => change());
    await vi.waitFor(() => expect(lastToast()).toMatchObject({ title: "Не удалось сохранить настройку", tone: "error" }));
    expect(shown()).toEqual(held);
  });

  it.each([
    ["Звук новых сообщений", "Вид", { notifySound: false }],
    ["Уведомления о сообщениях", "Уведомления", { notifyMessages: false }],
    ["Отправлять отметки о прочтении", "Приватность", { readReceipts: false }],
  ])("the switch %s sends only its own field", async (label, section, body) => {
    renderWithCache(<SettingsDialog />);
    open(section);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: label })));
    expect(api.users.updateSettings).toHaveBeenCalledWith(body);
  });

  it("privacy choices send their own field; a refusal is a toast and the choice stays the server's", async () => {
    api.users.updateSettings.mockRejectedValueOnce(new ApiError("Недопустимое значение", 400));
    renderWithCache(<SettingsDialog />);
    open("Приватность");
    const presence = screen.getByRole("group", { name: "Кто видит, что я в сети" });
    await act(async () => fireEvent.click(within(presence).getByRole("button", { name: "Никто" })));
    expect(api.users.updateSettings).toHaveBeenCalledWith({ presencePrivacy: "nobody" });
    expect(lastToast()).toMatchObject({ title: "Недопустимое значение", tone: "error" });
    expect(within(presence).getByRole("button", { name: "Все" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("security", () => {
  const sessions: Session[] = [
    { id: "s-000001", deviceName: "Этот ноутбук", platform: "windows", lastUsedAt: "2025-03-05T09:07:03", current: true },
    { id: "s-000002", deviceName: "Старый телефон", platform: "unknown", lastUsedAt: "2025-03-05T09:07:03", current: false },
  ];

  it("lists devices with platform and time; ends one; ends all others with the count", async () => {
    api.auth.sessions.mockResolvedValue(sessions);
    api.auth.revokeSession.mockResolvedValue(null);
    api.auth.revokeAll.mockResolvedValue({ count: 2 });
    const client = testClient();
    renderWithCache(<SettingsDialog />, client);
    open("Безопасность");
    const list = screen.getByRole("list", { name: "Сеансы" });
    const [current, other] = await within(list).findAllByRole("listitem");
    expect(current!.textContent).toContain("текущая");
    expect(within(current!).queryByRole("button")).toBeNull();
    expect(other!.textContent).toContain("Веб · 05.03.2025, 09:07:03");
    await act(async () => fireEvent.click(within(other!).getByRole("button", { name: /Завершить/ })));
    expect(api.auth.revokeSession).toHaveBeenCalledWith("s-000002");
    expect(lastToast()).toMatchObject({ title: "Сессия завершена", tone: "success" });
    await act(async () => fireEvent.click(button("Завершить все другие сессии")));
    expect(lastToast()).toMatchObject({ title: "Завершено сессий: 2", tone: "success" });
    expect(api.auth.sessions.mock.calls.length).toBeGreaterThanOrEqual(3);
    expect(client.getQueryData(queryKeys.sessions())).toEqual(sessions);
  });

  it("in English, devices show the month by name and the ended-sessions toast takes the count's plural", async () => {
    await switchLanguage("en");
    api.auth.sessions.mockResolvedValue(sessions);
    api.auth.revokeAll.mockResolvedValueOnce({ count: 1 }).mockResolvedValueOnce({ count: 3 });
    renderWithCache(<SettingsDialog />);
    fireEvent.click(within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { name: "Security" }));
    const [, other] = await within(screen.getByRole("list", { name: "Sessions" })).findAllByRole("listitem");
    expect(other!.textContent).toMatch(/Mar 5, 2025, 9:07:03\sAM/);
    await act(async () => fireEvent.click(button("End all other sessions")));
    expect(lastToast()?.title).toBe("1 session ended");
    await act(async () => fireEvent.click(button("End all other sessions")));
    expect(lastToast()?.title).toBe("3 sessions ended");
  });

  it.each([
    ["", "secret12345", "secret12345", true],
    ["old", "short5678", "short5678", true],
    ["old", "secret12345", "secret12346", true],
    ["old", "secret12345", "secret12345", false],
  ])("password change with %j / %j / %j disabled: %s", (current, next, repeat, disabled) => {
    renderWithCache(<SettingsDialog />);
    open("Безопасность");
    type("Текущий пароль", current);
    type("Новый пароль", next);
    type("Повторите новый пароль", repeat);
    expect(button("Изменить пароль").disabled).toBe(disabled);
  });

  it("marks a differing repetition and, once changed, empties the fields and confirms", async () => {
    api.auth.changePassword.mockResolvedValue(null);
    renderWithCache(<SettingsDialog />);
    open("Безопасность");
    type("Текущий пароль", "old-pass1");
    type("Новый пароль", "secret12345");
    type("Повторите новый пароль", "secret1234");
    const repeat = screen.getByLabelText("Повторите новый пароль");
    expect(repeat.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(repeat.getAttribute("aria-describedby")!)?.textContent).toBe("Пароли не совпадают");
    type("Повторите новый пароль", "secret12345");
    await act(async () => fireEvent.click(button("Изменить пароль")));
    expect(api.auth.changePassword).toHaveBeenCalledWith("old-pass1", "secret12345");
    expect(lastToast()).toMatchObject({ title: "Пароль изменён", description: "Остальные сессии завершены" });
    expect((screen.getByLabelText("Новый пароль") as HTMLInputElement).value).toBe("");
  });

  it("account deletion: needs a password, does nothing when declined, signs out everything when done", async () => {
    const confirm = stubConfirm(vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true));
    api.auth.deleteAccount.mockResolvedValue(null);
    renderWithCache(<SettingsDialog />);
    open("Безопасность");
    expect(button("Удалить аккаунт").disabled).toBe(true);
    type("Пароль для подтверждения", "secret12345");
    await act(async () => fireEvent.click(button("Удалить аккаунт")));
    expect(confirm).toHaveBeenCalledWith("Удалить аккаунт навсегда?");
    expect(api.auth.deleteAccount).not.toHaveBeenCalled();
    await act(async () => fireEvent.click(button("Удалить аккаунт")));
    expect(api.auth.deleteAccount).toHaveBeenCalledWith("secret12345");
    expect(signOut).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the server's refusal", new ApiError("Неверный пароль", 403), "Неверный пароль"],
    ["no answer at all", new TypeError("Failed to fetch"), "Не удалось удалить аккаунт"],
  ])("a deletion that fails with %s is a toast and keeps the user signed in", async (_label, failure, title) => {
    stubConfirm(vi.fn().mockReturnValue(true));
    api.auth.deleteAccount.mockRejectedValue(failure);
    renderWithCache(<SettingsDialog />);
    open("Безопасность");
    type("Пароль для подтверждения", "wrong");
    await act(async () => fireEvent.click(button("Удалить аккаунт")));
    expect(lastToast()).toMatchObject({ title, tone: "error" });
    expect(signOut).not.toHaveBeenCalled();
  });

  it("signing out hands the cache to the sign-out", async () => {
    const client = testClient();
    renderWithCache(<SettingsDialog />, client);
    open("Безопасность");
    await act(async () => fireEvent.click(button("Выйти из аккаунта")));
    expect(signOut).toHaveBeenCalledWith(client);
  });
});

describe("about", () => {
  it("checks the server with the unread total and stays quiet when it fails", async () => {
    api.chats.unread.mockResolvedValueOnce({ total: 4 }).mockRejectedValueOnce(new ApiError("нет", 500));
    renderWithCache(<SettingsDialog />);
    open("О приложении");
    expect(screen.getByText("Платформа: Веб")).toBeTruthy();
    await act(async () => fireEvent.click(button("Проверить связь с сервером")));
    expect(lastToast()).toMatchObject({ title: "Непрочитанных: 4", tone: "info" });
    const count = useAppStore.getState().toasts.length;
    await act(async () => fireEvent.click(button("Проверить связь с сервером")));
    expect(useAppStore.getState().toasts.length).toBe(count);
  });
});

it("formats session times in the Russian numeric form and leaves unreadable ones alone", () => {
  expect(formatSessionTime("2025-03-05T09:07:03")).toBe("05.03.2025, 09:07:03");
  expect(formatSessionTime("not a time")).toBe("not a time");
});
