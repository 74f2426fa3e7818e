import { useId, type ChangeEvent, type KeyboardEvent } from "react";
import { Moon, Sun } from "lucide-react";
import type { Theme } from "@ombrix/protocol";
import { appState, applyTextScale, applyTheme, useAppStore } from "../../core/store";
import { SegmentedControl, SwitchRow } from "../elements";
import { saveSetting } from "./settingsWrites";

const THEMES: ReadonlyArray<{ value: Theme; label: string }> = [
  { value: "dark", label: "Тёмная" },
  { value: "light", label: "Светлая" },
  { value: "system", label: "Системная" },
];

const SLIDER_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

/** Theme, text size and sound: they change the look at once, the server hears of them after. */
export function AppearanceSection() {
  const theme = useAppStore((s) => s.theme);
  const textScale = useAppStore((s) => s.textScale);
  const soundEnabled = useAppStore((s) => s.soundEnabled);
  const themeCaption = useId();
  const scaleId = useId();

  const chooseTheme = (next: Theme) => {
    appState().setTheme(next);
    applyTheme(next);
    void saveSetting({ theme: next });
  };
  const moveScale = (event: ChangeEvent<HTMLInputElement>) => {
    const next = Number(event.target.value);
    appState().setTextScale(next);
    applyTextScale(next);
  };
  // The server hears the value once the pointer lets go, or once a key that moves the slider is released.
  const sendScale = () => void saveSetting({ textScale: appState().textScale });
  const onKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    if (SLIDER_KEYS.has(event.key)) sendScale();
  };

  return (
    <div className="qz-settings__stack">
      <div role="group" aria-labelledby={themeCaption} className="qz-settings__group">
        <p className="qz-settings__caption" id={themeCaption}>
          Тема
        </p>
        <SegmentedControl value={theme} options={THEMES} onChange={chooseTheme} />
        <div className="qz-settings__decor" aria-hidden="true">
          <Moon size={14} />
          <Sun size={14} />
        </div>
      </div>
      <div className="qz-settings__group">
        <label className="qz-settings__caption" htmlFor={scaleId}>
          Размер текста: {Math.round(textScale * 100)}%
        </label>
        <input
          id={scaleId}
          className="qz-range"
          type="range"
          min={0.85}
          max={1.4}
          step={0.05}
          value={textScale}
          aria-label="Размер текста"
          aria-valuetext={`${Math.round(textScale * 100)}%`}
          onChange={moveScale}
          // Pointer events cover the mouse and the finger alike, so one release sends once.
          onPointerUp={sendScale}
          onKeyUp={onKeyUp}
        />
      </div>
      <SwitchRow
        label="Звук новых сообщений"
        description="Короткий сигнал при получении сообщения"
        checked={soundEnabled}
        onChange={(next) => {
          appState().setSoundEnabled(next);
          void saveSetting({ notifySound: next });
        }}
      />
    </div>
  );
}
