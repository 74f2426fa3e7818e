import { useEffect, useId, useRef, type ChangeEvent } from "react";
import { Moon, Sun } from "lucide-react";
import { msg } from "@lingui/core/macro";
import type { MessageDescriptor } from "@lingui/core";
import { Trans, useLingui } from "@lingui/react/macro";
import { CLIENT_LIMITS, type Theme } from "@ombrix/protocol";
import { appState, applyTextScale, applyTheme, useAppStore } from "../../core/store";
import { SegmentedControl, SwitchRow } from "../elements";
import { LanguageControl } from "./LanguageControl";
import { saveSetting } from "./settingsWrites";

const THEMES: ReadonlyArray<{ value: Theme; label: MessageDescriptor }> = [
  { value: "dark", label: msg`Тёмная` },
  { value: "light", label: msg`Светлая` },
  { value: "system", label: msg`Системная` },
];

const { textScaleMin, textScaleMax, textScaleStep } = CLIENT_LIMITS;

/** How long the text size rests before it is sent: a run of key presses is saved once. */
export const SCALE_SAVE_DELAY_MS = 500;

// Each undo puts back what the server holds, unless the user has changed the value again meanwhile.
function undoTheme(sent: Theme) {
  const store = appState();
  if (store.theme !== sent || !store.user) return;
  store.setTheme(store.user.theme);
  applyTheme(store.user.theme);
}
function undoTextScale(sent: number) {
  const store = appState();
  if (store.textScale !== sent || !store.user) return;
  store.setTextScale(store.user.textScale);
  applyTextScale(store.user.textScale);
}
function undoSound(sent: boolean) {
  const store = appState();
  if (store.soundEnabled !== sent || !store.user) return;
  store.setSoundEnabled(store.user.notifySound);
}

/** Theme, text size and sound: they change the look at once, the server hears of them after. */
export function AppearanceSection() {
  const theme = useAppStore((s) => s.theme);
  const textScale = useAppStore((s) => s.textScale);
  const soundEnabled = useAppStore((s) => s.soundEnabled);
  const { t } = useLingui();
  const themes = THEMES.map(({ value, label }) => ({ value, label: t(label) }));
  const percent = Math.round(textScale * 100);
  const themeCaption = useId();
  const scaleId = useId();
  const scaleTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const chooseTheme = (next: Theme) => {
    appState().setTheme(next);
    applyTheme(next);
    void saveSetting({ theme: next }, () => undoTheme(next));
  };

  const sendScale = () => {
    clearTimeout(scaleTimer.current);
    scaleTimer.current = undefined;
    const sent = appState().textScale;
    if (sent === appState().user?.textScale) return;
    void saveSetting({ textScale: sent }, () => undoTextScale(sent));
  };
  // A move by pointer is sent when it lets go; one by keys once they have rested.
  const moveScale = (event: ChangeEvent<HTMLInputElement>) => {
    const next = Number(event.target.value);
    appState().setTextScale(next);
    applyTextScale(next);
    clearTimeout(scaleTimer.current);
    scaleTimer.current = setTimeout(sendScale, SCALE_SAVE_DELAY_MS);
  };
  // Closing the dialog right after a move still sends it.
  useEffect(() => () => {
    if (scaleTimer.current !== undefined) sendScale();
  }, []);

  return (
    <div className="qz-settings__stack">
      <div role="group" aria-labelledby={themeCaption} className="qz-settings__group">
        <p className="qz-settings__caption" id={themeCaption}>
          <Trans>Тема</Trans>
        </p>
        <SegmentedControl value={theme} options={themes} onChange={chooseTheme} />
        <div className="qz-settings__decor" aria-hidden="true">
          <Moon size={14} />
          <Sun size={14} />
        </div>
      </div>
      <div className="qz-settings__group">
        <label className="qz-settings__caption" htmlFor={scaleId}>
          <Trans>Размер текста: {percent}%</Trans>
        </label>
        <input
          id={scaleId}
          className="qz-range"
          type="range"
          min={textScaleMin}
          max={textScaleMax}
          step={textScaleStep}
          value={textScale}
          aria-label={t`Размер текста`}
          aria-valuetext={`${percent}%`}
          onChange={moveScale}
          // Pointer events cover the mouse and the finger alike, so one release sends once.
          onPointerUp={sendScale}
        />
      </div>
      <SwitchRow
        label={t`Звук новых сообщений`}
        description={t`Короткий сигнал при получении сообщения`}
        checked={soundEnabled}
        onChange={(next) => {
          appState().setSoundEnabled(next);
          void saveSetting({ notifySound: next }, () => undoSound(next));
        }}
      />
      <LanguageControl />
    </div>
  );
}
