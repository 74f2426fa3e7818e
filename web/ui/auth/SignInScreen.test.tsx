import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, resetApiBase, setApiBase } from "../../core/api";
import { useAppStore } from "../../core/store";
import { loadChecks } from "./loadChecks";
import { SignInScreen } from "./SignInScreen";

const api = vi.hoisted(() => ({
  login: vi.fn(),
  register: vi.fn(),
  confirmRegistration: vi.fn(),
  resendRegistrationCode: vi.fn(),
  forgotPassword: vi.fn(),
  resetPassword: vi.fn(),
}));
const establishSession = vi.hoisted(() => vi.fn());
const restartInterface = vi.hoisted(() => vi.fn());

vi.mock("../../core/api", async (original) => ({ ...(await original<object>()), authApi: api }));
vi.mock("../../core/session", () => ({ establishSession }));
vi.mock("./restart", () => ({ restartInterface }));

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const submit = async (name: RegExp | string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
  });
};
const link = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
const AUTH = { accessToken: "a", refreshToken: "r", user: { id: "u1" } };

// The form loads its checks apart; here they are loaded before the first submission.
beforeAll(() => loadChecks());
beforeEach(() => {
  Object.values(api).forEach((fn) => fn.mockReset());
  establishSession.mockReset();
  restartInterface.mockReset();
  window.history.replaceState(null, "", "/");
  useAppStore.setState({ toasts: [] });
});

describe("sign in", () => {
  it("sends the trimmed identifier, the password as typed and remember; hands the result on", async () => {
    api.login.mockResolvedValue(AUTH);
    render(<SignInScreen />);
    expect(screen.getByRole("heading", { name: "Вход в Ombrix" })).toBeTruthy();
    type("E-mail или username", "  anna ");
    type("Пароль", " pw ");
    fireEvent.click(screen.getByLabelText("Не выходить из системы"));
    await submit(/Войти/);
    expect(api.login).toHaveBeenCalledWith("anna", " pw ", false);
    expect(establishSession).toHaveBeenCalledWith(AUTH, false);
  });

  it.each([
    ["the server's message", new ApiError("Неверный логин или пароль", 401), "Неверный логин или пароль"],
    ["a fixed text for a transport failure", new TypeError("Failed to fetch"), "Не удалось выполнить запрос"],
  ])("shows %s and keeps the fields", async (_name, error, shown) => {
    api.login.mockRejectedValue(error);
    render(<SignInScreen />);
    type("E-mail или username", "anna");
    type("Пароль", "secret");
    await submit(/Войти/);
    expect(alertText()).toBe(shown);
    expect((screen.getByLabelText("Пароль") as HTMLInputElement).value).toBe("secret");
    expect(establishSession).not.toHaveBeenCalled();
  });

  it("checks before calling the server and switches modes without touching the values", async () => {
    render(<SignInScreen />);
    type("E-mail или username", "ab");
    await submit(/Войти/);
    expect(alertText()).toBe("Введите e-mail или username");
    expect(api.login).not.toHaveBeenCalled();
    link("Создать аккаунт");
    expect(screen.getByRole("heading", { name: "Создать аккаунт" })).toBeTruthy();
    expect(alertText()).toBe("Введите e-mail или username");
    link("У меня уже есть аккаунт");
    expect((screen.getByLabelText("E-mail или username") as HTMLInputElement).value).toBe("ab");
  });
});

describe("registration and confirmation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function register() {
    api.register.mockResolvedValue(null);
    render(<SignInScreen />);
    link("Создать аккаунт");
    type("E-mail", " Anna@Example.COM ");
    type("Username", " AnnaK ");
    type("Как вас зовут", " Анна ");
    type("Пароль", "secret12345");
    type("Повторите пароль", "secret12345");
    await submit(/Зарегистрироваться/);
  }

  it("sends normalised fields, moves to the code with a 30 s resend cool-down", async () => {
    await register();
    expect(api.register).toHaveBeenCalledWith({
      email: "anna@example.com", username: "annak", displayName: "Анна", password: "secret12345",
    });
    expect(screen.getByRole("heading", { name: "Подтвердите e-mail" })).toBeTruthy();
    expect(screen.getByText("Мы отправили 6-значный код на anna@example.com. Проверьте почту.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toContain("Мы отправили 6-значный код на вашу почту");
    const resend = () => screen.getByRole("button", { name: /Отправить код снова/ });
    expect(resend().textContent).toBe("Отправить код снова через 30 с");
    expect(resend().hasAttribute("disabled")).toBe(true);
    act(() => vi.advanceTimersByTime(1000));
    expect(resend().textContent).toBe("Отправить код снова через 29 с");
    for (let i = 0; i < 29; i += 1) act(() => vi.advanceTimersByTime(1000));
    expect(resend().textContent).toBe("Отправить код снова");
    expect(resend().hasAttribute("disabled")).toBe(false);

    api.resendRegistrationCode.mockRejectedValueOnce(new Error("offline"));
    await act(async () => fireEvent.click(resend()));
    expect(alertText()).toBe("Не удалось отправить код");
    api.resendRegistrationCode.mockResolvedValueOnce(null);
    await act(async () => fireEvent.click(resend()));
    expect(api.resendRegistrationCode).toHaveBeenLastCalledWith("anna@example.com");
    expect(screen.getByRole("status").textContent).toBe("Новый код отправлен на почту.");
    expect(resend().textContent).toBe("Отправить код снова через 30 с");
  });

  it("keeps only six digits of the code and confirms with the pending e-mail", async () => {
    await register();
    type("Код из письма", "12a 34");
    expect((screen.getByLabelText("Код из письма") as HTMLInputElement).value).toBe("1234");
    await submit(/Подтвердить/);
    expect(alertText()).toBe("Введите 6-значный код из письма");
    type("Код из письма", "1234567");
    expect((screen.getByLabelText("Код из письма") as HTMLInputElement).value).toBe("123456");
    api.confirmRegistration.mockResolvedValue(AUTH);
    await submit(/Подтвердить/);
    expect(api.confirmRegistration).toHaveBeenCalledWith("anna@example.com", "123456");
    expect(establishSession).toHaveBeenCalledWith(AUTH, true);
  });
});

describe("password recovery", () => {
  it("sends the e-mail exactly as typed and shows the neutral confirmation", async () => {
    api.forgotPassword.mockResolvedValue(null);
    render(<SignInScreen />);
    link("Забыли пароль?");
    type("E-mail", " Anna@x.io");
    await submit(/Отправить ссылку/);
    expect(api.forgotPassword).toHaveBeenCalledWith(" Anna@x.io");
    expect(screen.getByRole("status").textContent).toBe(
      "Если аккаунт существует, письмо со ссылкой отправлено. Ссылка действует 1 час.",
    );
  });

  it("opens in reset mode from a link, checks strength first, then returns to sign-in without the query", async () => {
    window.history.replaceState(null, "", "/?token=tok-123#x");
    api.resetPassword.mockResolvedValue(null);
    render(<SignInScreen />);
    expect(screen.getByRole("heading", { name: "Новый пароль" })).toBeTruthy();
    type("Пароль", "weak");
    type("Повторите пароль", "other");
    await submit(/Сохранить пароль/);
    expect(alertText()).toBe("Пароль должен быть не короче 10 символов");
    type("Пароль", "secret12345");
    type("Повторите пароль", "secret12345");
    await submit(/Сохранить пароль/);
    expect(api.resetPassword).toHaveBeenCalledWith("tok-123", "secret12345");
    expect(screen.getByRole("heading", { name: "Вход в Ombrix" })).toBeTruthy();
    expect(window.location.search).toBe("");
    expect(window.location.hash).toBe("#x");
    expect(useAppStore.getState().toasts).toMatchObject([
      { title: "Пароль обновлён", description: "Войдите с новым паролем", tone: "success" },
    ]);
  });

  it("refuses to reset when the link carries an empty token", async () => {
    window.history.replaceState(null, "", "/?token=");
    render(<SignInScreen />);
    type("Пароль", "secret12345");
    type("Повторите пароль", "secret12345");
    await submit(/Сохранить пароль/);
    expect(alertText()).toBe("Ссылка недействительна: отсутствует токен");
    expect(api.resetPassword).not.toHaveBeenCalled();
  });
});

describe("server address panel", () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    fetchMock.mockReset();
    vi.stubGlobal("fetch", fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  function openPanel() {
    render(<SignInScreen />);
    fireEvent.click(screen.getByRole("button", { name: /Сервер:/ }));
    return within(screen.getByRole("button", { name: /Сервер:/ }).parentElement!);
  }

  it.each([
    ["a healthy server", { ok: true, body: { ok: true, database: true } }, "Сервер отвечает, база данных доступна"],
    ["database given as text", { ok: true, body: { database: "true" } }, "Сервер отвечает, но база данных недоступна"],
    ["an error status", { ok: false, body: {} }, "Не удалось подключиться. Проверьте IP компьютера, Wi-Fi и что backend запущен."],
  ])("tests %s at the address without trailing slashes", async (_name, answer, text) => {
    fetchMock.mockResolvedValue(new Response(JSON.stringify(answer.body), { status: answer.ok ? 200 : 503 }));
    const panel = openPanel();
    type("Адрес сервера", " http://10.0.0.5:4000/api/// ");
    await act(async () => fireEvent.click(panel.getByRole("button", { name: "Проверить" })));
    expect(fetchMock.mock.calls[0]![0]).toBe("http://10.0.0.5:4000/api/health");
    expect(panel.getByRole("status").textContent).toBe(text);
    expect(alertText()).toBeNull();
    type("Адрес сервера", "http://other/api");
    expect(panel.queryByRole("status")).toBeNull();
  });

  it("does nothing for a blank address; save and reset store the address and restart", () => {
    const panel = openPanel();
    type("Адрес сервера", " / ");
    fireEvent.click(panel.getByRole("button", { name: "Проверить" }));
    expect(fetchMock).not.toHaveBeenCalled();

    type("Адрес сервера", "http://10.0.0.5:4000/api/");
    fireEvent.click(panel.getByRole("button", { name: "Сохранить" }));
    expect(localStorage.getItem("taluse.apiBase")).toBe("http://10.0.0.5:4000/api");
    expect(restartInterface).toHaveBeenCalledTimes(1);
    fireEvent.click(panel.getByRole("button", { name: "Сброс" }));
    expect(localStorage.getItem("taluse.apiBase")).toBeNull();
    expect(restartInterface).toHaveBeenCalledTimes(2);
  });

  it("names a server on the page's own origin by that origin, and any other by its address", () => {
    const { unmount } = render(<SignInScreen />);
    expect(screen.getByRole("button", { name: /Сервер:/ }).textContent).toBe(`Сервер: ${location.origin}изменить`);
    unmount();
    setApiBase("http://10.0.0.5:4000/api");
    render(<SignInScreen />);
    expect(screen.getByRole("button", { name: /Сервер:/ }).textContent).toBe("Сервер: http://10.0.0.5:4000/apiизменить");
    resetApiBase();
  });

  it("keeps the edited address when the panel is closed and opened again", () => {
    openPanel();
    type("Адрес сервера", "http://edited/api");
    const toggle = screen.getByRole("button", { name: /Сервер:/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(toggle);
    expect(screen.queryByLabelText("Адрес сервера")).toBeNull();
    expect(toggle.textContent).toContain("изменить");
    fireEvent.click(toggle);
    expect((screen.getByLabelText("Адрес сервера") as HTMLInputElement).value).toBe("http://edited/api");
  });
});
