/// <reference types="vite/client" />

/** Server base address compiled in at build time (the user may override it). */
declare const __DEFAULT_API_BASE__: string;

/** A text catalogue, compiled when it is imported (see lingui.config.ts). */
declare module "*.po" {
  import type { Messages } from "@lingui/core";
  export const messages: Messages;
}
