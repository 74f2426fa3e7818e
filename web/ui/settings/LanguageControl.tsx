import { useId } from "react";
import { Trans } from "@lingui/react/macro";
import { switchLanguage, useLanguage, type Language } from "../../core/i18n";
import { appState } from "../../core/store";
import { SegmentedControl } from "../elements";
import { saveSetting } from "./settingsWrites";

// Each language is named in itself, so that a person who cannot read the current one finds theirs.
const LANGUAGES: ReadonlyArray<{ value: Language; label: string }> = [
  { value: "ru", label: "Русский" }, // i18n-exempt: the language's own name
  { value: "en", label: "English" },
];

/** Puts back the language the server holds, unless the user has chosen again meanwhile. */
function undoLanguage(sent: Language) {
  const held = appState().user?.language;
  if (held && held !== sent) void switchLanguage(held).catch(() => undefined);
}

/** The interface language: switches at once, then saves the account's setting. */
export function LanguageControl() {
  const language = useLanguage();
  const caption = useId();
  const choose = (next: Language) => {
    if (next === language) return;
    // The texts first (English loads on demand), so the interface and the setting change together.
    void switchLanguage(next).then(
      () => saveSetting({ language: next }, () => undoLanguage(next)),
      // Only English loads, so it is told in English, the language the person asked for.
      () => appState().toast("Couldn't load English", undefined, "error"),
    );
  };
  return (
    <div role="group" aria-labelledby={caption} className="qz-settings__group">
      <p className="qz-settings__caption" id={caption}>
        <Trans>Язык</Trans>
      </p>
      <SegmentedControl value={language} options={LANGUAGES} onChange={choose} />
    </div>
  );
}
