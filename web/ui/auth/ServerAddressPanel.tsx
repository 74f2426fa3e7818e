import { Trans, useLingui } from "@lingui/react/macro";
import { useRef, useState } from "react";
import { getApiBase, getDefaultApiBase, probeHealth, resetApiBase, setApiBase } from "../../core/api";
import { Button, TextInput, cx } from "../elements";
import { restartInterface } from "./restart";

type HealthState = "idle" | "checking" | "ok" | "fail";
/** What the last test found: the server with its database, without it, or no server. */
type HealthFinding = "database" | "noDatabase" | "unreachable";

const EXAMPLE_ADDRESS = "http://192.168.1.20:4000/api";

/** A base on the page's own server ("/api" on the web) is shown as the address the user opened. */
function shownAddress(base: string): string {
  if (!base.startsWith("/") || typeof location === "undefined") return base;
  return base === "/api" ? location.origin : `${location.origin}${base}`;
}

/** Lets the user point the client at another server, test it, and restart with it. */
export function ServerAddressPanel() {
  const { t } = useLingui();
  const [open, setOpen] = useState(false);
  const [addressInput, setAddressInput] = useState(getApiBase);
  const [healthState, setHealthState] = useState<HealthState>("idle");
  const [finding, setFinding] = useState<HealthFinding | null>(null);
  // An edit makes a running test's answer meaningless; only the latest test may report.
  const testRun = useRef(0);

  const edit = (value: string) => {
    testRun.current += 1;
    setAddressInput(value);
    setHealthState("idle");
    setFinding(null);
  };

  const test = async () => {
    const address = addressInput.trim().replace(/\/+$/, "");
    if (!address) return;
    const run = ++testRun.current;
    setHealthState("checking");
    setFinding(null);
    let found: HealthFinding;
    try {
      const health = await probeHealth(address);
      found = health.database === true ? "database" : "noDatabase";
    } catch {
      found = "unreachable";
    }
    if (run !== testRun.current) return;
    setHealthState(found === "unreachable" ? "fail" : "ok");
    setFinding(found);
  };

  const healthText =
    finding === "database"
      ? t`Сервер отвечает, база данных доступна`
      : finding === "noDatabase"
        ? t`Сервер отвечает, но база данных недоступна`
        : finding === "unreachable"
          ? t`Не удалось подключиться. Проверьте IP компьютера, Wi-Fi и что backend запущен.`
          : null;
  const address = shownAddress(getApiBase());
  const defaultAddress = getDefaultApiBase();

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
          <Trans>
            Сервер: <span className="qz-server__address">{address}</span>
          </Trans>
        </span>
        <span className="qz-server__action">{open ? t`скрыть` : t`изменить`}</span>
      </button>
      {open && (
        <div className="qz-server__panel" id="qz-server-panel">
          <TextInput
            aria-label={t`Адрес сервера`}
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
              <Trans>Проверить</Trans>
            </Button>
            <Button
              size="sm"
              variant="primary"
              onClick={() => {
                setApiBase(addressInput);
                restartInterface();
              }}
            >
              <Trans>Сохранить</Trans>
            </Button>
            <Button
              size="sm"
              variant="ghost"
              title={t`Вернуть адрес по умолчанию: ${defaultAddress}`}
              onClick={() => {
                resetApiBase();
                restartInterface();
              }}
            >
              <Trans>Сброс</Trans>
            </Button>
          </div>
          {healthText && (
            <p className={cx("qz-server__health", `qz-server__health--${healthState}`)} role="status">
              {healthText}
            </p>
          )}
          <p className="qz-server__help">
            <Trans>
              Для телефона укажите адрес компьютера в вашей Wi-Fi, например{" "}
              <span className="qz-server__address">{EXAMPLE_ADDRESS}</span> — сервер должен быть запущен.
            </Trans>
          </p>
        </div>
      )}
    </div>
  );
}
