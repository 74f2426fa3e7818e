import type { MessageDescriptor } from "@lingui/core";
import { msg } from "@lingui/core/macro";
import { Trans, useLingui } from "@lingui/react/macro";
import { useEffect, useId, useState, type FormEvent, type ReactNode } from "react";
import { ArrowRight, KeyRound, Mail, User } from "lucide-react";
import { authApi, isApiError } from "../../core/api";
import { establishSession } from "../../core/session";
import { appState } from "../../core/store";
import { Button, FormField, TextInput, whenIdle } from "../elements";
import { loadChecks } from "./loadChecks";
import { startNewAccount } from "./newAccount";

export type AuthMode = "login" | "register" | "confirm" | "forgot" | "reset";

const RESEND_COOLDOWN_S = 30;
const BULLETS = "••••••••••";
const EXAMPLE_EMAIL = "you@example.com";

const TEXTS: Record<AuthMode, { title: MessageDescriptor; subtitle?: MessageDescriptor; submit: MessageDescriptor }> = {
  login: { title: msg`Вход в Ombrix`, subtitle: msg`Войдите, чтобы продолжить переписку на любом устройстве.`, submit: msg`Войти` },
  register: { title: msg`Создать аккаунт`, subtitle: msg`Аккаунт общий для веба, Windows и Android.`, submit: msg`Зарегистрироваться` },
  confirm: { title: msg`Подтвердите e-mail`, submit: msg`Подтвердить` },
  forgot: { title: msg`Восстановление доступа`, subtitle: msg`Укажите e-mail — отправим ссылку для сброса пароля.`, submit: msg`Отправить ссылку` },
  reset: { title: msg`Новый пароль`, subtitle: msg`Придумайте новый пароль: минимум 10 символов, буквы и цифры.`, submit: msg`Сохранить пароль` },
};

const backToSignIn = msg`Вернуться ко входу`;
const LINKS: Record<AuthMode, Array<[MessageDescriptor, AuthMode]>> = {
  login: [[msg`Создать аккаунт`, "register"], [msg`Забыли пароль?`, "forgot"]],
  register: [[msg`У меня уже есть аккаунт`, "login"]],
  confirm: [[msg`Изменить данные регистрации`, "register"]],
  forgot: [[backToSignIn, "login"]],
  reset: [[backToSignIn, "login"]],
};

function readResetToken(): string | null {
  return new URLSearchParams(window.location.search).get("token");
}

/** Thrown inside a submission to show a message without calling the server. */
class CheckFailed extends Error {}

/** The card's form in all five modes: sign in, register, confirm the code, ask for and use a reset link. */
export function AuthCard() {
  const { t, i18n } = useLingui();
  const [resetToken] = useState(readResetToken);
  const [mode, setMode] = useState<AuthMode>(resetToken !== null ? "reset" : "login");
  const [email, setEmail] = useState("");
  const [username, setUsername] = useState("");
  const [displayName, setDisplayName] = useState("");
  const [identifier, setIdentifier] = useState("");
  const [password, setPassword] = useState("");
  const [passwordRepeat, setPasswordRepeat] = useState("");
  const [remember, setRemember] = useState(true);
  const [busy, setBusy] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [statusText, setStatusText] = useState<string | null>(null);
  const [pendingEmail, setPendingEmail] = useState("");
  const [code, setCode] = useState("");
  const [cooldown, setCooldown] = useState(0);
  const ids = useId();

  useEffect(() => whenIdle(() => void loadChecks()), []);

  useEffect(() => {
    if (cooldown <= 0) return;
    const timer = setTimeout(() => setCooldown((c) => Math.max(0, c - 1)), 1000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  const actions: Record<AuthMode, () => Promise<void>> = {
    login: async () => {
      const checked = (await loadChecks()).checkSignIn(identifier, password);
      if (!checked.ok) throw new CheckFailed(checked.message);
      const result = await authApi.login(identifier.trim(), password, remember);
      establishSession(result, remember);
    },
    register: async () => {
      const checked = (await loadChecks()).checkRegistration({ email, username, displayName, password, passwordRepeat });
      if (!checked.ok) throw new CheckFailed(checked.message);
      await authApi.register({ ...checked.value, password });
      setPendingEmail(checked.value.email);
      setCode("");
      setMode("confirm");
      setCooldown(RESEND_COOLDOWN_S);
      setStatusText(t`Мы отправили 6-значный код на вашу почту. Введите его, чтобы завершить регистрацию.`);
    },
    confirm: async () => {
      const checked = (await loadChecks()).checkCode(code);
      if (!checked.ok) throw new CheckFailed(checked.message);
      const result = await authApi.confirmRegistration(pendingEmail, checked.value);
      startNewAccount(result, remember);
    },
    forgot: async () => {
      await authApi.forgotPassword(email);
      setStatusText(t`Если аккаунт существует, письмо со ссылкой отправлено. Ссылка действует 1 час.`);
    },
    reset: async () => {
      if (!resetToken) throw new CheckFailed(t`Ссылка недействительна: отсутствует токен`);
      const checked = (await loadChecks()).checkNewPassword(password, passwordRepeat);
      if (!checked.ok) throw new CheckFailed(checked.message);
      await authApi.resetPassword(resetToken, password);
      appState().toast(t`Пароль обновлён`, t`Войдите с новым паролем`, "success");
      setMode("login");
      setPassword("");
      setPasswordRepeat("");
      window.history.replaceState(window.history.state, "", window.location.pathname + window.location.hash);
    },
  };

  /** Every request of the form: clear the boxes, stay busy while it runs, show what went wrong. */
  const run = async (action: () => Promise<void>, fallback: string) => {
    setErrorText(null);
    setStatusText(null);
    setBusy(true);
    try {
      await action();
    } catch (err) {
      setErrorText(err instanceof CheckFailed || isApiError(err) ? err.message : fallback);
    } finally {
      setBusy(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!busy) void run(actions[mode], t`Не удалось выполнить запрос`);
  };

  const resend = () =>
    run(async () => {
      await authApi.resendRegistrationCode(pendingEmail);
      setCooldown(RESEND_COOLDOWN_S);
      setStatusText(t`Новый код отправлен на почту.`);
    }, t`Не удалось отправить код`);

  const texts = TEXTS[mode];
  const sentTo = pendingEmail || t`ваш e-mail`;
  const subtitle =
    mode === "confirm"
      ? t`Мы отправили 6-значный код на ${sentTo}. Проверьте почту.`
      : texts.subtitle && i18n._(texts.subtitle);
  const field = (name: string) => `${ids}-${name}`;

  return (
    <div className="qz-auth-card">
      <header className="qz-auth-card__head">
        <h2 className="qz-auth-card__title">{i18n._(texts.title)}</h2>
        <p className="qz-auth-card__subtitle">{subtitle}</p>
      </header>

      <form className="qz-auth-card__form" onSubmit={submit} noValidate>
        {(mode === "register" || mode === "forgot") && (
          <FormField label="E-mail" htmlFor={field("email")}>
            <IconInput icon={<Mail size={16} />}>
              <TextInput id={field("email")} inputMode="email" autoComplete="email"
                placeholder={EXAMPLE_EMAIL} value={email} onChange={(e) => setEmail(e.target.value)} />
            </IconInput>
          </FormField>
        )}
        {mode === "register" && (
          <>
            <FormField label="Username" hint={t`Латиница, цифры и _, от 3 символов`} htmlFor={field("username")}>
              <IconInput icon={<User size={16} />}>
                <TextInput id={field("username")} autoComplete="username" autoCapitalize="off" placeholder="username"
                  value={username} onChange={(e) => setUsername(e.target.value)} />
              </IconInput>
            </FormField>
            <FormField label={t`Как вас зовут`} htmlFor={field("name")}>
              <TextInput id={field("name")} autoComplete="name" placeholder={t`Имя и фамилия`} value={displayName}
                onChange={(e) => setDisplayName(e.target.value)} />
            </FormField>
          </>
        )}
        {mode === "confirm" && (
          <FormField label={t`Код из письма`} hint={t`6 цифр`} htmlFor={field("code")}>
            <IconInput icon={<Mail size={16} />}>
              <TextInput id={field("code")} className="qz-auth-card__code" inputMode="numeric"
                autoComplete="one-time-code" placeholder="••••••" value={code}
                onChange={(e) => setCode(e.target.value.replace(/\D/g, "").slice(0, 6))} />
            </IconInput>
          </FormField>
        )}
        {mode === "login" && (
          <FormField label={t`E-mail или username`} htmlFor={field("identifier")}>
            <IconInput icon={<Mail size={16} />}>
              <TextInput id={field("identifier")} autoComplete="username" autoCapitalize="off"
                placeholder={t`username или ${EXAMPLE_EMAIL}`} value={identifier}
                onChange={(e) => setIdentifier(e.target.value)} />
            </IconInput>
          </FormField>
        )}
        {(mode === "login" || mode === "register" || mode === "reset") && (
          <FormField label={t`Пароль`} hint={mode === "login" ? undefined : t`Минимум 10 символов, буквы и цифры`}
            htmlFor={field("password")}>
            <IconInput icon={<KeyRound size={16} />}>
              <TextInput id={field("password")} type="password" placeholder={BULLETS}
                autoComplete={mode === "login" ? "current-password" : "new-password"} value={password}
                onChange={(e) => setPassword(e.target.value)} />
            </IconInput>
          </FormField>
        )}
        {(mode === "register" || mode === "reset") && (
          <FormField label={t`Повторите пароль`} htmlFor={field("repeat")}>
            <TextInput id={field("repeat")} type="password" placeholder={BULLETS} autoComplete="new-password"
              value={passwordRepeat} onChange={(e) => setPasswordRepeat(e.target.value)} />
          </FormField>
        )}

        {errorText && (
          <div className="qz-auth-card__box qz-auth-card__box--error" role="alert">
            {errorText}
          </div>
        )}
        {statusText && (
          <div className="qz-auth-card__box qz-auth-card__box--status" role="status">
            {statusText}
          </div>
        )}
        {mode === "confirm" && (
          <div className="qz-auth-card__resend">
            <Button variant="ghost" size="sm" disabled={busy || cooldown > 0} onClick={() => void resend()}>
              {cooldown > 0 ? t`Отправить код снова через ${cooldown} с` : t`Отправить код снова`}
            </Button>
            <p className="qz-auth-card__note">
              <Trans>Код действует 10 минут. Проверьте папку «Спам», если письмо не пришло.</Trans>
            </p>
          </div>
        )}
        {mode === "login" && (
          <label className="qz-auth-card__remember">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            <Trans>Не выходить из системы</Trans>
          </label>
        )}
        <Button type="submit" size="lg" loading={busy} className="qz-auth-card__submit">
          {i18n._(texts.submit)}
          {!busy && <ArrowRight size={16} aria-hidden="true" />}
        </Button>
      </form>

      <nav className="qz-auth-card__links">
        {LINKS[mode].map(([label, target]) => (
          <button key={label.id} type="button" className="qz-auth-card__link" onClick={() => setMode(target)}>
            {i18n._(label)}
          </button>
        ))}
      </nav>
    </div>
  );
}

function IconInput({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <div className="qz-icon-input">
      <span className="qz-icon-input__icon" aria-hidden="true">
        {icon}
      </span>
      {children}
    </div>
  );
}
