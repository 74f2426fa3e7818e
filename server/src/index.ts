// The server package's entry for other workspaces: build an app from settings, or start a
// throwaway one for tests.
export { buildApp, type App } from "./app.ts";
export { loadConfig, type ServerConfig } from "./config.ts";
export { startServer, type EphemeralServer } from "./ephemeral.ts";
