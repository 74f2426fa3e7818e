#!/usr/bin/env node
// The administration command; runs the TypeScript sources through tsx.
import { register } from "tsx/esm/api";

register();
await import("../src/admin/cli.ts");
