import { defineConfig } from "@lingui/conf";
import { formatter } from "@lingui/format-po";

// Russian is the language the texts are written in; the code holds them as they are, and the
// English catalogue translates them. Catalogues are sorted by text and carry no file positions, so
// two branches that add texts touch different lines and merge without conflicts.
export default defineConfig({
  sourceLocale: "ru",
  locales: ["ru", "en"],
  catalogs: [
    {
      path: "<rootDir>/locales/{locale}/messages",
      include: ["<rootDir>/ui", "<rootDir>/core", "<rootDir>/platform"],
      exclude: ["**/*.test.ts", "**/*.test.tsx", "**/testing/**", "**/test-setup.ts"],
    },
  ],
  orderBy: "message",
  // The macros compile to the page's own text runtime, which needs no provider (core/i18n/runtime.tsx).
  runtimeConfigModule: {
    i18n: ["#texts", "i18n"],
    useLingui: ["#texts", "useLingui"],
    Trans: ["#texts", "Trans"],
  },
  format: formatter({ origins: false, lineNumbers: false }),
});
