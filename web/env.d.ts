/// <reference types="vite/client" />

/** Server base address compiled in at build time (the user may override it). */
declare const __DEFAULT_API_BASE__: string;
