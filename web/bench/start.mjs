// Start-up benchmark: how long until the sign-in form is interactive, against a minimal React 19 page
// built with the same Vite, both served by the same static server and loaded in Chromium with 4× CPU
// throttling, alternating, in fresh browser contexts (cold cache, no cookies, so no session to resume).
//
// "Interactive" means: a <form> with a submit button is in the document and React has attached the
// form's submit handler (the element carries React's props with an `onSubmit` function). The time is
// taken in the page, from the start of the navigation, by a MutationObserver installed before any of
// the page's scripts run; both pages are measured by the same observer.
//
// Run: npm run bench:start -w web   (builds web/dist first; BENCH_PAIRS=N for more pairs, default 7;
//      `-- --dist DIR` measures another build of the interface instead, e.g. one of an older commit)
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "@playwright/test";
import { measure } from "../scripts/bundle-budget.mjs";

const HERE = fileURLToPath(new URL(".", import.meta.url));
const WEB = join(HERE, "..");
const PAIRS = Number(process.env.BENCH_PAIRS ?? 7);
const THROTTLE = Number(process.env.BENCH_THROTTLE ?? 4);
const PORT = Number(process.env.BENCH_PORT ?? 4131);

const MINIMAL_HTML = `<!doctype html>
<html lang="ru">
  <head><meta charset="UTF-8" /><title>Minimal</title></head>
  <body><div id="root"></div><script type="module" src="/main.jsx"></script></body>
</html>
`;
// The baseline: React 19 and a sign-in form with the same interaction point.
const MINIMAL_MAIN = `import { useState } from "react";
import { createRoot } from "react-dom/client";

function SignIn() {
  const [name, setName] = useState("");
  return (
    <form onSubmit={(e) => { e.preventDefault(); setName(""); }}>
      <label>Имя <input value={name} onChange={(e) => setName(e.target.value)} /></label>
      <button type="submit">Войти</button>
    </form>
  );
}

createRoot(document.getElementById("root")).render(<SignIn />);
`;

/** Runs in the page before its own scripts: notes the moment the sign-in form becomes interactive. */
function watchForInteractiveForm() {
  const ready = () => {
    const form = document.querySelector("form");
    if (!form || !form.querySelector('button[type="submit"]')) return false;
    const props = Object.keys(form).find((key) => key.startsWith("__reactProps$"));
    return Boolean(props && typeof form[props].onSubmit === "function");
  };
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    window.__formInteractiveAt = performance.now();
    observer.disconnect();
  });
  observer.observe(document, { childList: true, subtree: true });
}

function buildProject() {
  execFileSync("npx", ["vite", "build", "--logLevel", "warn"], { cwd: WEB, stdio: "inherit" });
}

/** Builds the minimal page with the project's Vite and React plugin; its sources sit in `web/` so React resolves. */
function buildMinimal(outDir) {
  const root = join(WEB, "bench", ".start-minimal");
  mkdirSync(root, { recursive: true });
  writeFileSync(join(root, "index.html"), MINIMAL_HTML);
  writeFileSync(join(root, "main.jsx"), MINIMAL_MAIN);
  const config = join(root, "vite.config.mjs");
  writeFileSync(
    config,
    `import react from "@vitejs/plugin-react";\nexport default { root: ${JSON.stringify(root)}, logLevel: "warn", plugins: [react()],\n` +
      `  build: { outDir: ${JSON.stringify(outDir)}, emptyOutDir: true, modulePreload: { polyfill: false } } };\n`,
  );
  try {
    execFileSync("npx", ["vite", "build", "--config", config], { cwd: WEB, stdio: "inherit" });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
  ".json": "application/json", ".webmanifest": "application/manifest+json", ".png": "image/png" };

/** The same static server for both builds, each on its own port: same headers, no compression. */
function serve(root) {
  return createServer((req, res) => {
    let file = normalize(new URL(req.url ?? "/", "http://x").pathname.slice(1) || "index.html");
    if (file.startsWith("..")) return void res.writeHead(404).end();
    try {
      if (!statSync(join(root, file)).isFile()) file = "index.html";
    } catch {
      // Server calls (none are expected before sign-in) and unknown files get a plain 404.
      return void res.writeHead(404).end();
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Cache-Control": "no-cache" });
    res.end(readFileSync(join(root, file)));
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const startBytes = (dist) => measure(dist).start.reduce((sum, s) => sum + s.served, 0);

function option(name) {
  const at = process.argv.indexOf(name);
  return at === -1 ? undefined : process.argv[at + 1];
}

async function main() {
  const projectDist = option("--dist") ?? join(WEB, "dist");
  if (!option("--dist") && !process.argv.includes("--no-build")) buildProject();
  const minimalDist = mkdtempSync(join(tmpdir(), "ombrix-bench-minimal-"));
  buildMinimal(minimalDist);
  const sites = { project: serve(projectDist), minimal: serve(minimalDist) };
  await new Promise((resolve) => sites.project.listen(PORT, "127.0.0.1", resolve));
  await new Promise((resolve) => sites.minimal.listen(PORT + 1, "127.0.0.1", resolve));
  const origins = { project: `http://127.0.0.1:${PORT}`, minimal: `http://127.0.0.1:${PORT + 1}` };
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run"],
  });

  async function run(site) {
    // Russian: an English browser would also load the English catalogue before the first render.
    const context = await browser.newContext({ serviceWorkers: "block", locale: "ru-RU" });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: THROTTLE });
    await page.addInitScript(watchForInteractiveForm);
    await page.goto(`${origins[site]}/`);
    await page.waitForFunction(() => typeof window.__formInteractiveAt === "number", null, { timeout: 60_000 });
    const ms = await page.evaluate(() => window.__formInteractiveAt);
    await context.close();
    return ms;
  }

  try {
    await run("project");
    await run("minimal");
    const times = { project: [], minimal: [] };
    for (let i = 0; i < PAIRS; i += 1) {
      const order = i % 2 === 0 ? ["project", "minimal"] : ["minimal", "project"];
      for (const site of order) times[site].push(await run(site));
      console.log(`pair ${i + 1}: sign-in ${times.project.at(-1).toFixed(1)} ms, minimal ${times.minimal.at(-1).toFixed(1)} ms`);
    }
    const project = median(times.project);
    const minimal = median(times.minimal);
    console.log(`\nCPU throttling ${THROTTLE}×, ${PAIRS} alternating pairs, medians:`);
    console.log(`  sign-in form interactive   ${project.toFixed(1)} ms   (start-up scripts ${startBytes(projectDist)} B)`);
    console.log(`  minimal React 19 page      ${minimal.toFixed(1)} ms   (start-up scripts ${startBytes(minimalDist)} B)`);
    console.log(`  ratio                      ${(project / minimal).toFixed(2)}×`);
    // The other helpers of a shared machine slow both pages of a pair alike; the pairs' own ratios show that less.
    const pairRatios = times.project.map((p, i) => p / times.minimal[i]);
    console.log(`  median of the pairs' ratios ${median(pairRatios).toFixed(2)}×`);
  } finally {
    await browser.close();
    for (const server of Object.values(sites)) server.close();
    rmSync(minimalDist, { recursive: true, force: true });
  }
}

await main();
