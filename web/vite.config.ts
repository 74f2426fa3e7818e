import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { lingui } from "@lingui/vite-plugin";
import { fileURLToPath } from "node:url";
import { offlineFilesPlugin } from "./scripts/offlineFiles.ts";
import { precompressPlugin } from "./scripts/precompress.ts";
import { prerenderSignInPlugin } from "./scripts/prerender.ts";
import { linguiMacroPlugin } from "./scripts/linguiMacro.ts";

const HERE = fileURLToPath(new URL(".", import.meta.url));

const SERVER = process.env.OMBRIX_SERVER_ORIGIN ?? "http://127.0.0.1:4000";

// Two outputs from one source: `dist` for the web (served by the server at its own origin, API at /api)
// and `dist-native` for the desktop host (embedded; talks to an absolute server address).
export default defineConfig(({ mode }) => {
  const native = mode === "native";
  const apiBase = native ? (process.env.OMBRIX_API_BASE ?? `${SERVER}/api`) : "/api";
  return {
    root: HERE,
    // The text macros first, then React; `lingui()` compiles a catalogue (.po) when it is imported.
    plugins: [
      linguiMacroPlugin(),
      react(),
      lingui(),
      ...(native ? [prerenderSignInPlugin()] : [offlineFilesPlugin(), precompressPlugin()]),
    ],
    define: { __DEFAULT_API_BASE__: JSON.stringify(apiBase) },
    build: {
      outDir: native ? "dist-native" : "dist",
      emptyOutDir: true,
      // The desktop host's security policy forbids inline scripts, so nothing may be inlined.
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
    },
    server: {
      host: "127.0.0.1",
      port: 5173,
      strictPort: true,
      proxy: {
        "/api": { target: SERVER, changeOrigin: false },
        "/socket.io": { target: SERVER, ws: true },
      },
    },
    test: {
      environment: "happy-dom",
      setupFiles: ["ui/test-setup.ts"],
      include: ["**/*.test.{ts,tsx}"],
      exclude: ["node_modules", "dist", "dist-native", "e2e"],
    },
  };
});
