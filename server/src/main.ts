import { pino } from "pino";
import { buildApp } from "./app.ts";
import { loadConfig } from "./config.ts";
import { safeUrl } from "./storage/index.ts";

async function start(): Promise<void> {
  const config = loadConfig();
  const app = await buildApp(config, { logTo: pino.destination(1) });
  await app.http.listen({ host: config.host, port: config.port });
  console.log(
    `Ombrix server listening on http://${config.host}:${config.port} (data in ${config.dataDir}` +
      `${config.databaseUrl ? `, database ${safeUrl(config.databaseUrl)}` : ""}` +
      `${config.development ? ", development mode" : ""})`,
  );
  // A mistyped data folder would otherwise look like a server that lost everything.
  if (app.databaseCreated) {
    console.log(
      config.databaseUrl
        ? `The database ${safeUrl(config.databaseUrl)} was empty, so the server's tables were made in it`
        : `No database was found, so a new empty one was created in ${config.dataDir}`,
    );
  }
  if (app.metricsUrl) console.log(`Metrics at ${app.metricsUrl}`);
  for (const signal of ["SIGINT", "SIGTERM"] as const) {
    process.once(signal, () => {
      void app.close().then(() => process.exit(0));
    });
  }
}

start().catch((error: unknown) => {
  // Settings mistakes, a busy port or an unreadable data folder: say what failed, without a stack.
  console.error(`Ombrix server could not start: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
