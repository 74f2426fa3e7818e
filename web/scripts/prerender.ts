// Puts the sign-in screen, rendered from its components at build time in each language, into the
// desktop page, so that the form is on screen before the start-up script has loaded. Which one shows
// is up to the page's stylesheet, the host's mark on the page and the device's language, which a
// small first script puts on the page (see ui/shell/prerendered.ts).
import { fileURLToPath } from "node:url";
import { Window } from "happy-dom";
import { createServer, type Plugin } from "vite";
import { deviceLanguage } from "../core/i18n/language.ts";
import { PREF_KEYS } from "../core/store/preferences.ts";

const ROOT_ELEMENT = '<div id="root"></div>';
const LANGUAGE_SCRIPT = "language.js";

/**
 * The page's first script, run before anything is drawn: puts the device's language on the root
 * element, chosen as the interface chooses it before sign-in. A file, as the host allows no inline
 * script; it never fails (a page without it is Russian).
 */
export function languageScript(): string {
  return `(function () {
  var stored = null;
  try { stored = localStorage.getItem(${JSON.stringify(PREF_KEYS.language)}); } catch (e) {}
  var preferred = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
  try { document.documentElement.lang = (${deviceLanguage.toString()})(stored, preferred); } catch (e) {}
})();
`;
}

/** A document, storage and location for the components' first render, as an empty page has them. */
function withPageGlobals<T>(run: () => Promise<T>): Promise<T> {
  const page = new Window({ url: "ombrix://app/" });
  const names = ["window", "document", "localStorage", "location", "navigator"] as const;
  const saved = names.map((name) => Object.getOwnPropertyDescriptor(globalThis, name));
  const values = [page, page.document, page.localStorage, page.location, page.navigator];
  names.forEach((name, i) => Object.defineProperty(globalThis, name, { value: values[i], configurable: true, writable: true }));
  return run().finally(() => {
    names.forEach((name, i) => {
      const before = saved[i];
      if (before) Object.defineProperty(globalThis, name, before);
      else delete (globalThis as Record<string, unknown>)[name];
    });
    void page.happyDOM.close();
  });
}

/**
 * Until the scripts take over, the drawn form must not submit itself: the browser would send it
 * by reloading the page. Its submit button becomes a plain button, and with two text fields and no
 * submit button Enter does not submit either. What was typed is carried over (ui/shell/prerendered.ts).
 */
export function inertSubmit(markup: string): string {
  const submits = markup.match(/type="submit"/g)?.length ?? 0;
  const forms = markup.match(/<form[\s>]/g)?.length ?? 0;
  if (submits !== forms || forms === 0) throw new Error(`each drawn sign-in form should have one submit button: ${forms} forms, ${submits} buttons`);
  return markup.replaceAll('type="submit"', 'type="button"');
}

/** The desktop build's page with the sign-in screen inside its root element. */
export function prerenderSignInPlugin(): Plugin {
  return {
    name: "ombrix-prerender-sign-in",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: LANGUAGE_SCRIPT, source: languageScript() });
    },
    async transformIndexHtml(html) {
      if (!html.includes(ROOT_ELEMENT)) throw new Error(`the page has no ${ROOT_ELEMENT} to render into`);
      const server = await createServer({
        configFile: fileURLToPath(new URL("../vite.config.ts", import.meta.url)),
        mode: "native",
        logLevel: "error",
        appType: "custom",
        server: { middlewareMode: true, hmr: false, watch: null },
        optimizeDeps: { noDiscovery: true, include: [] },
      });
      try {
        const markup = await withPageGlobals(async () => {
          const module = (await server.ssrLoadModule("/ui/shell/prerender.tsx")) as { signInMarkupAllLanguages: () => Promise<string> };
          return module.signInMarkupAllLanguages();
        });
        return {
          html: html.replace(ROOT_ELEMENT, `<div id="root">${inertSubmit(markup)}</div>`),
          tags: [{ tag: "script", attrs: { src: `/${LANGUAGE_SCRIPT}` }, injectTo: "head" }],
        };
      } finally {
        await server.close();
      }
    },
  };
}
