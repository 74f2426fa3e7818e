// Names every file of a web build inside the offline shell, so that the shell stores them all at
// installation: the screens loaded on demand then open without a network too, not only the page's
// start-up files. Writing the names into the script also changes the script with every build, which
// is what makes the browser install the new shell.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

/** The line of the offline shell that the build fills in. */
export const BUILD_FILES_LINE = "const BUILD_FILES = [];";

/** Scripts and style sheets (with what they load: fonts, images) that the build wrote under assets/. */
export function buildFiles(fileNames: Iterable<string>): string[] {
  return [...fileNames]
    .filter((name) => name.startsWith("assets/") && !/\.(?:map|br|gz)$/.test(name))
    .map((name) => `/${name}`)
    .sort();
}

export function withBuildFiles(source: string, files: readonly string[]): string {
  if (!source.includes(BUILD_FILES_LINE)) throw new Error(`the offline shell has no line "${BUILD_FILES_LINE}" to fill in`);
  return source.replace(BUILD_FILES_LINE, `const BUILD_FILES = ${JSON.stringify(files)};`);
}

export function offlineFilesPlugin(shell = "sw.js"): Plugin {
  let outDir = "";
  return {
    name: "ombrix-offline-files",
    apply: "build",
    configResolved(config) {
      outDir = config.build.outDir;
    },
    // The public folder, with the shell, is copied before the bundle is written.
    writeBundle(_options, bundle) {
      const path = join(outDir, shell);
      writeFileSync(path, withBuildFiles(readFileSync(path, "utf8"), buildFiles(Object.keys(bundle))));
    },
  };
}
