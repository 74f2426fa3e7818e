// Puts the sign-in screen, rendered from its components at build time in each language, into the
// desktop page, so that the form is on screen before the start-up script has loaded. Which one shows
// is up to the page's stylesheet, the host's mark on the page and the device's language, which a
// small first script puts on the page (see ui/shell/prerendered.ts). Where the form shows, the
// start-up script is evaluated only after it has been painted.
import { fileURLToPath } from "node:url";
import { Window } from "happy-dom";
import { createServer, type Plugin } from "vite";
import { deviceLanguage } from "../core/i18n/language.ts";
import { PREF_KEYS } from "../core/store/preferences.ts";

const ROOT_ELEMENT = '<div id="root"></div>';
const FIRST_SCRIPT = "first.js";
const START_SCRIPT = "start.js";
const ENTRY_SCRIPT = /<script type="module" crossorigin src="([^"]+)"><\/script>\s*/;

/**
 * The page's first script, run before anything is drawn: puts the device's language on the root
 * element, chosen as the interface chooses it before sign-in, and the font list without the families
 * this device was found not to have (ui/shell/fontList.ts). A file, as the host allows no inline
 * script; it never fails (a page without it is Russian, with the whole font list).
 */
export function firstScript(): string {
  return `(function () {
  var root = document.documentElement, stored = null, fonts = null;
  try {
    stored = localStorage.getItem(${JSON.stringify(PREF_KEYS.language)});
    fonts = localStorage.getItem(${JSON.stringify(PREF_KEYS.fontList)});
  } catch (e) {}
  var preferred = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
  try { root.lang = (${deviceLanguage.toString()})(stored, preferred); } catch (e) {}
  if (fonts) root.style.setProperty("--qz-font", fonts);
})();
`;
}

/**
 * Loads the interface (the module named by the tag's data-entry) once the page is parsed. Where the
 * drawn sign-in form shows, only after a frame has been painted: evaluating the module first would
 * hold the form's paint back. A window that draws no frames (hidden) gets it a little later anyway.
 */
export function startScript(): string {
  return `(function () {
  var entry = document.currentScript.getAttribute("data-entry"), started = false;
  function start() { if (!started) { started = true; import(entry); } }
  if (document.documentElement.getAttribute("data-stored-session") === "no") {
    requestAnimationFrame(function () { setTimeout(start, 0); });
    setTimeout(start, 250);
  } else start();
})();
`;
}

/** The page without its module entry script, and the entry's address, which the start script loads. */
export function takeEntry(html: string): { html: string; entry: string } {
  const found = ENTRY_SCRIPT.exec(html);
  if (!found?.[1]) throw new Error("the page has no module entry script to hand to the start script");
  return { html: html.replace(found[0], ""), entry: found[1] };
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
      this.emitFile({ type: "asset", fileName: FIRST_SCRIPT, source: firstScript() });
      this.emitFile({ type: "asset", fileName: START_SCRIPT, source: startScript() });
    },
    // After the build has put its own tags on the page: the entry script is one of them.
    transformIndexHtml: {
      order: "post",
      async handler(built) {
        const { html, entry } = takeEntry(built);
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
            tags: [
              // Fetched while the page is parsed, as the module script was, but not evaluated.
              { tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: entry }, injectTo: "head" },
              { tag: "script", attrs: { src: `/${FIRST_SCRIPT}` }, injectTo: "head" },
              { tag: "script", attrs: { src: `/${START_SCRIPT}`, defer: true, "data-entry": entry }, injectTo: "head" },
            ],
          };
        } finally {
          await server.close();
        }
      },
    },
  };
}
