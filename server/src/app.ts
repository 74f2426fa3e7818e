import Fastify, { LogController, type FastifyBaseLogger, type FastifyInstance } from "fastify";
import { pino, type DestinationStream } from "pino";
import fastifyCookie from "@fastify/cookie";
import fastifyCors from "@fastify/cors";
import fastifyMultipart from "@fastify/multipart";
import fastifyStatic from "@fastify/static";
import { existsSync, mkdirSync } from "node:fs";
import type { Server as SocketServer } from "socket.io";
import type { ServerConfig } from "./config.ts";
import { openStorage, type Storage } from "./storage/index.ts";
import { unitRunner, type Ctx } from "./context.ts";
import { installAuthentication } from "./http/authenticate.ts";
import { installErrorHandling, parse, sendNotFound } from "./http/errors.ts";
import { installStrictJsonParser } from "./http/body.ts";
import { requestLanguage } from "./http/language.ts";
import { setWebPageHeaders } from "./http/web-page.ts";
import { idSchema } from "@ombrix/protocol";
import { AccessTokens, signingSecret } from "./auth/tokens.ts";
import { passwordHasher } from "./auth/passwords.ts";
import { SessionCache } from "./auth/session-cache.ts";
import { createMailer, type Mailer } from "./mail/mailer.ts";
import { socketHub } from "./realtime/hub.ts";
import { attachRealtime, createSocketServer } from "./realtime/socket.ts";
import { authRoutes } from "./auth/routes.ts";
import { dropSessionsEndedElsewhere } from "./auth/service.ts";
import { userRoutes } from "./users/routes.ts";
import { chatRoutes } from "./chats/routes.ts";
import { messageRoutes } from "./messages/routes.ts";
import { fileRoutes } from "./files/routes.ts";
import { outboxRoutes } from "./dev/outbox.ts";
import { sweepAbandonedUploads, sweepOrphanFiles } from "./files/service.ts";
import { ensureDemoAccount } from "./demo.ts";
import { folderFileStore } from "./files/store.ts";
import { createMetrics, noMetrics, serveMetrics } from "./metrics.ts";
import type { Hub } from "./events.ts";
import { localLimiters } from "./cluster/limits.ts";
import { localPresence } from "./cluster/presence.ts";
import { joinCluster, type ClusterLinks } from "./cluster/setup.ts";

export interface App {
  http: FastifyInstance;
  io: SocketServer;
  storage: Storage;
  /** The database file did not exist and was made empty at this start. */
  databaseCreated: boolean;
  mailer: Mailer;
  /** Every route as registered, "METHOD path" (HEAD routes included). */
  routes: string[];
  /** The services behind the routes (for tests and maintenance tasks). */
  ctx: Ctx;
  /** Where `/metrics` is served, when it is. */
  metricsUrl: string | null;
  close(): Promise<void>;
}

export interface AppOptions {
  /** Where mails go when no mail server is configured; the console by default. */
  log?: (line: string) => void;
  /**
   * Where the request and error log goes (JSON lines: request id, method, route, status, time; failures
   * with their stack); none by default. It never holds a token, password, code or cookie value: requests
   * are logged by their route, not their address, and no header or body is logged.
   */
  logTo?: DestinationStream;
}

export async function buildApp(config: ServerConfig, options: AppOptions = {}): Promise<App> {
  const log = options.log ?? ((line: string) => console.log(`[${new Date().toISOString()}] ${line}`));
  const loggerInstance: FastifyBaseLogger | undefined = options.logTo ? pino({ level: "info" }, options.logTo) : undefined;
  // With a database elsewhere the data folder still holds the uploaded files (the SQLite path makes it itself).
  if (config.databaseUrl) ensureFolder(config.dataDir);
  const storage = await openStorage({
    dataDir: config.dataDir,
    databaseUrl: config.databaseUrl,
    // A connection that broke while idle (the database restarted): the pool opens a new one when needed.
    onPoolError: (error) => loggerInstance?.warn({ err: error }, "database connection lost"),
  });
  const http = Fastify({
    loggerInstance,
    // One line per request, written when it is answered (below), instead of Fastify's two with the address.
    logController: new LogController({ disableRequestLogging: true }),
    bodyLimit: config.bodyLimit,
    // A stop closes idle keep-alive connections at once; requests in flight get the stop grace.
    forceCloseConnections: "idle",
    // Without these Fastify lifts Node's limits, and a client that goes silent holds its connection
    // (and a partial upload) for ever.
    connectionTimeout: config.idleTimeoutMs,
    requestTimeout: config.requestTimeoutMs,
    // Behind a TLS proxy the protocol (Secure cookies) and the client address (sign-in limits) come from it.
    trustProxy: config.trustProxy,
  });
  http.server.headersTimeout = Math.min(config.headersTimeoutMs, config.requestTimeoutMs);
  const io = createSocketServer(http.server, config.origins);
  const sessionCache = new SessionCache();
  let cluster: ClusterLinks | null = null;
  if (config.redisUrl) {
    try {
      cluster = await joinCluster(io, sessionCache, { redisUrl: config.redisUrl, instanceName: config.instanceName }, {
        warn: (error) => http.log.warn({ err: error }, "broker link failed"),
        error: (error) => http.log.error({ err: error }, "broker link failed"),
      });
    } catch (error) {
      await storage.close();
      throw error;
    }
  }
  const broker = cluster?.broker ?? null;
  const presence = cluster?.presence ?? localPresence();
  const metrics = config.metrics ? createMetrics() : null;
  const plainHub = socketHub(io, { isOnline: (userId) => presence.isOnline(userId), cluster: cluster?.forgetting });
  const hub = metrics ? countedHub(plainHub, metrics.delivered) : plainHub;
  metrics?.countSockets(() => io.engine.clientsCount);
  const ctx: Ctx = {
    config,
    storage,
    files: folderFileStore(config.dataDir),
    tokens: new AccessTokens(await signingSecret(config.signingSecret, config.dataDir, storage), config.accessTokenTtlSec),
    sessionCache,
    passwords: passwordHasher(config),
    mailer: createMailer(config, log),
    hub,
    limiters: cluster?.limiters ?? localLimiters,
    metrics: metrics ?? noMetrics,
    log,
    unit: unitRunner(storage, hub, metrics),
  };

  installErrorHandling(http, (req) => requestLanguage(ctx, req));
  // While stopping, a connection whose last request has been answered is not kept alive.
  let stopping = false;
  // Hooks on every request take the callback form: an async one costs a promise and a microtask turn each.
  http.addHook("onResponse", (req, reply, done) => {
    req.log.info({ method: req.method, route: req.routeOptions.url ?? null, status: reply.statusCode, ms: Math.round(reply.elapsedTime * 10) / 10 }, "request");
    // By route pattern, never the address: identifiers and tokens would make a series per request.
    metrics?.request(req.method, req.routeOptions.url ?? "unmatched", reply.statusCode, reply.elapsedTime / 1000);
    if (stopping) http.server.closeIdleConnections();
    done();
  });
  const routes: string[] = [];
  http.addHook("onRoute", (route) => {
    for (const method of [route.method].flat()) routes.push(`${method} ${route.url}`);
  });
  installStrictJsonParser(http);
  await http.register(fastifyCookie);
  await http.register(fastifyCors, {
    origin: (origin, done) => done(null, !origin || config.origins.includes(origin)),
    credentials: true,
    methods: ["GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"],
  });
  await http.register(fastifyMultipart, { limits: { fileSize: config.uploadLimit, files: 1, fields: 10 } });

  // Every identifier in a path follows the identifier rule, like those in bodies.
  http.addHook("preValidation", (req, _reply, done) => {
    const params = req.params as Record<string, string> | undefined;
    try {
      for (const name in params) if (name !== "*") parse(idSchema, params[name]);
    } catch (error) {
      return done(error as Error);
    }
    done();
  });
  installAuthentication(http, ctx);

  // Always 200: clients tell "server reachable, database down" from "server unreachable" by the body.
  // Which instance answered and over which links: what an operator checks behind a load balancer.
  http.get("/api/health", async () => ({
    database: await storage.answers(),
    databaseKind: config.databaseUrl ? "postgresql" : "sqlite",
    broker: broker ? broker.up() : null,
    instance: config.instanceName,
  }));
  authRoutes(http, ctx);
  userRoutes(http, ctx);
  chatRoutes(http, ctx);
  messageRoutes(http, ctx);
  fileRoutes(http, ctx);
  if (config.development) outboxRoutes(http, ctx);
  const realtime = attachRealtime(ctx, io, presence, http.log);
  broker?.on("down", () => sessionCache.suspend());
  broker?.on("restored", () => {
    // Sessions may have ended and events gone by unseen while the link was down.
    sessionCache.resume();
    void realtime.resynchronise();
  });

  // The web build, when present, is served at "/"; unknown page paths get its index (client-side routes).
  const web = existsSync(config.webDir);
  // Files are looked up per request, so a rebuild of the web interface is served without a restart.
  if (web) {
    await http.register(fastifyStatic, {
      root: config.webDir,
      wildcard: true,
      // The build writes .br and .gz copies; the one the client accepts is sent as it is.
      preCompressed: true,
      setHeaders: (reply, path) => {
        setWebPageHeaders(reply);
        // Hashed assets never change under their name; the page itself is checked on every load.
        const hashed = /\/assets\/[^/]+-[A-Za-z0-9_-]{8,}\.[a-z0-9]+(?:\.(?:br|gz))?$/.test(path);
        reply.header("Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
      },
    });
  }
  http.setNotFoundHandler((req, reply) => {
    const page = req.method === "GET" && !req.url.startsWith("/api/") && !req.url.startsWith("/socket.io/");
    return web && page ? reply.sendFile("index.html") : sendNotFound(req, reply);
  });

  // Servers of a cluster that start together make the demo once: the others wait, then find it made.
  if (config.demo) await storage.exclusive("demo", () => ensureDemoAccount(ctx, (line) => console.log(line)), { wait: true });
  const sweep = async () => {
    try {
      // One server of a cluster at a time; the others skip this round.
      await storage.exclusive(
        "sweep",
        async () => {
          await sweepAbandonedUploads(ctx);
          await sweepOrphanFiles(ctx);
        },
        { wait: false },
      );
    } catch (error) {
      http.log.error({ err: error }, "upload sweep failed");
    }
  };
  await sweep();
  const sweeper = setInterval(() => void sweep(), 3600_000);
  sweeper.unref();

  // The administration command writes from its own process: sessions it ended stop here within a second,
  // their connections included.
  const watcher = setInterval(() => {
    if (!storage.changedElsewhere()) return;
    void io
      .fetchSockets()
      .then((sockets) => dropSessionsEndedElsewhere(ctx, [...sockets.map((s) => s.data.sessionId as string), ...ctx.sessionCache.sessionIds()]))
      .catch((error: unknown) => http.log.error({ err: error }, "checking sessions ended elsewhere failed"));
  }, 1000);
  watcher.unref();
  storage.changedElsewhere();

  let metricsServer: Awaited<ReturnType<typeof serveMetrics>> | null = null;
  if (metrics && config.metrics) {
    try {
      metricsServer = await serveMetrics(metrics.registry, config.metrics.host, config.metrics.port);
    } catch (error) {
      clearInterval(sweeper);
      clearInterval(watcher);
      io.close();
      await http.close();
      await storage.close();
      throw new Error(`Cannot serve metrics on ${config.metrics.host}:${config.metrics.port}: ${(error as Error).message}`);
    }
  }

  return {
    http,
    io,
    storage,
    routes,
    databaseCreated: storage.created,
    mailer: ctx.mailer,
    ctx,
    metricsUrl: metricsServer?.url ?? null,
    async close() {
      clearInterval(sweeper);
      clearInterval(watcher);
      await metricsServer?.close();
      await presence.close();
      io.close();
      // Requests in flight (uploads included) may finish within the grace; then their connections go.
      stopping = true;
      const closed = http.close();
      const grace = setTimeout(() => http.server.closeAllConnections(), config.stopGraceMs);
      await closed;
      clearTimeout(grace);
      await broker?.close();
      await storage.close();
    },
  };
}

function ensureFolder(dir: string): void {
  try {
    mkdirSync(dir, { recursive: true });
  } catch (error) {
    throw new Error(`data folder ${dir} cannot be created: ${(error as Error).message}`);
  }
}

/** The hub, counting every event it is handed by name. */
function countedHub(hub: Hub, delivered: (event: string) => void): Hub {
  return {
    ...hub,
    toUser(userId, event, payload) {
      delivered(event);
      hub.toUser(userId, event, payload);
    },
    toChat(chatId, event, payload, exceptUserId) {
      delivered(event);
      hub.toChat(chatId, event, payload, exceptUserId);
    },
    toChatPerUser(chatId, event, audience, payloadFor) {
      delivered(event);
      hub.toChatPerUser(chatId, event, audience, payloadFor);
    },
  };
}
