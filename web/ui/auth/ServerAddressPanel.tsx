import { useRef, useState } from "react";
import { getApiBase, getDefaultApiBase, probeHealth, resetApiBase, setApiBase } from "../../core/api";
import { Button, TextInput, cx } from "../elements";
import { restartInterface } from "./restart";

type HealthState = "idle" | "checking" | "ok" | "fail";

const EXAMPLE_ADDRESS = "http://192.168.1.20:4000/api";

/** A base on the page's own server ("/api" on the web) is shown as the address the user opened. */
function shownAddress(base: string): string {
  if (!base.startsWith("/") || typeof location === "undefined") return base;
  return base === "/api" ? location.origin : `${location.origin}${base}`;
}

/** Lets the user point the client at another server, test it, and restart with it. */
export function ServerAddressPanel() {
  const [open, setOpen] = useState(false);
  const [addressInput, setAddressInput] = useState(getApiBase);
  const [healthState, setHealthState] = useState<HealthState>("idle");
  const [healthText, setHealthText] = useState<string | null>(null);
  // An edit makes a running test's answer meaningless; only the latest test may report.
  const testRun = useRef(0);

  const edit = (value: string) => {
    testRun.current += 1;
    setAddressInput(value);
    setHealthState("idle");
    setHealthText(null);
  };

  const test = async () => {
    const address = addressInput.trim().replace(/\/+$/, "");
    if (!address) return;
    const run = ++testRun.current;
    setHealthState("checking");
    setHealthText(null);
    let state: HealthState;
    let text: string;
    try {
      const health = await probeHealth(address);
      state = "ok";
      text = health.database === true ? "Сервер отвечает, база данных доступна" : "Сервер отвечает, но база данных недоступна";
    } catch {
      state = "fail";
      text = "Не удалось подключиться. Проверьте IP компьютера, Wi-Fi и что backend запущен.";
    }
    if (run !== testRun.current) return;
    setHealthState(state);
    setHealthText(text);
  };

  return (
    <div className="qz-server">
      <button
        type="button"
        className="qz-server__toggle"
        aria-expanded={open}
        aria-controls="qz-server-panel"
        onClick={() => setOpen((v) => !v)}
      >
        <span className="qz-server__current">
          Сервер: <span className="qz-server__address">{shownAddress(getApiBase())}</span>
        </span>
        <span className="qz-server__action">{open ? "скрыть" : "изменить"}</span>
      </button>
      {open && (
        <div className="qz-server__panel" id="qz-server-panel">
          <TextInput
            aria-label="Адрес сервера"
            placeholder={EXAMPLE_ADDRESS}
            inputMode="url"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            value={addressInput}
            onChange={(e) => edit(e.target.value)}
          />
          <div className="qz-server__buttons">
            <Button size="sm" variant="secondary" loading={healthState === "checking"} onClick={() => void test()}>
              Проверить
            </Button>
            <Button
              size="sm"
              variant="primary"
              onClick={() => {
                setApiBase(addressInput);
                restartInterface();
              }}
            >
              Сохранить
            </Button>
            <Button
              size="sm"
              variant="ghost"
              title={`Вернуть адрес по умолчанию: ${getDefaultApiBase()}`}
              onClick={() => {
                resetApiBase();
                restartInterface();
              }}
            >
              Сброс
            </Button>
          </div>
          {healthText && (
            <p className={cx("qz-server__health", `qz-server__health--${healthState}`)} role="status">
              {healthText}
            </p>
          )}
          <p className="qz-server__help">
            Для телефона укажите адрес компьютера в вашей Wi-Fi, например{" "}
            <span className="qz-server__address">{EXAMPLE_ADDRESS}</span> — сервер должен быть запущен.
          </p>
        </div>
      )}
    </div>
  );
}
