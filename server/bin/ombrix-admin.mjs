#!/usr/bin/env node
// The administration command, as built by `npm run build -w server` (`npm run admin -w server` runs
// the TypeScript sources through tsx instead, for development).
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const built = new URL("../dist/admin.js", import.meta.url);
if (!existsSync(fileURLToPath(built))) {
  console.error(`ombrix-admin: ${fileURLToPath(built)} is missing; build the server first (npm run build -w server)`);
  process.exit(1);
}
await import(built.href);
