// Builds the server into dist/ for running without a TypeScript loader: src/main.ts (with the shared
// @ombrix/protocol sources) becomes one ES module, dist/main.js, and the administration command
// src/admin/cli.ts another, dist/admin.js (what bin/ombrix-admin.mjs runs); npm packages stay outside and are loaded
// from node_modules (native ones such as better-sqlite3 cannot be bundled). Worker scripts are extra
// entries beside it, and every storage engine's migrations folder is copied to where the bundle looks for it.
//
//   npm run build -w server        (scripts/run.sh runs it when a source changed)
//   node build.mjs <folder>        elsewhere than dist/ (it must lie under the repository, beside node_modules)
import { build } from "esbuild";
import { cpSync, existsSync, readdirSync, rmSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "dist"));
// Plain-JavaScript worker scripts (paths under src/), started by the server from beside its own module:
// in the bundle that is beside dist/main.js.
const WORKERS = ["storage/sqlite/checkpoint-worker.js"];

const bundleWorkspaces = {
  name: "external-packages",
  setup(b) {
    // Every bare import is a package from node_modules, except the workspace that ships TypeScript.
    b.onResolve({ filter: /^[^./]/ }, (args) =>
      args.path === "@ombrix/protocol" || args.path.startsWith("@ombrix/protocol/") ? undefined : { path: args.path, external: true },
    );
  },
};

rmSync(out, { recursive: true, force: true });
await build({
  entryPoints: {
    main: join(here, "src/main.ts"),
    admin: join(here, "src/admin/cli.ts"),
    ...Object.fromEntries(WORKERS.map((w) => [basename(w, ".js"), join(here, "src", w)])),
  },
  outdir: out,
  bundle: true,
  platform: "node",
  format: "esm",
  target: "node20",
  sourcemap: true,
  logLevel: "warning",
  plugins: [bundleWorkspaces],
});

// Code under src/storage/<engine>/ finds its migrations at ./<engine>/migrations/ beside the module,
// which in the bundle is dist/<engine>/migrations/.
const storage = join(here, "src/storage");
if (existsSync(storage)) {
  for (const engine of readdirSync(storage, { withFileTypes: true })) {
    const migrations = join(storage, engine.name, "migrations");
    if (engine.isDirectory() && existsSync(migrations)) cpSync(migrations, join(out, engine.name, "migrations"), { recursive: true });
  }
}
