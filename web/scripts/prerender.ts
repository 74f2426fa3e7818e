// Puts the sign-in screen, rendered from its components at build time, into the desktop page, so
// that the form is on screen before the start-up script has loaded. Whether it shows is up to the
// page's stylesheet and the host's mark on the page (see ui/shell/prerendered.ts).
import { fileURLToPath } from "node:url";
import { Window } from "happy-dom";
import { createServer, type Plugin } from "vite";

const ROOT_ELEMENT = '<div id="root"></div>';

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
  if (submits !== 1) throw new Error(`the sign-in screen should have one submit button, it has ${submits}`);
  return markup.replace('type="submit"', 'type="button"');
}

/** The desktop build's page with the sign-in screen inside its root element. */
export function prerenderSignInPlugin(): Plugin {
  return {
    name: "ombrix-prerender-sign-in",
    apply: "build",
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
          const module = (await server.ssrLoadModule("/ui/shell/prerender.tsx")) as { signInMarkup: () => string };
          return module.signInMarkup();
        });
        return html.replace(ROOT_ELEMENT, `<div id="root">${inertSubmit(markup)}</div>`);
      } finally {
        await server.close();
      }
    },
  };
}
