import Fastify, { type FastifyInstance } from "fastify";
import fastifyStatic from "@fastify/static";
import { existsSync } from "node:fs";
import type { ServerConfig } from "./config.ts";
import { databaseAnswers, openDatabase, type Db } from "./db.ts";

export interface App {
  http: FastifyInstance;
  db: Db;
  close(): Promise<void>;
}

export async function buildApp(config: ServerConfig): Promise<App> {
  const db = openDatabase(config.dataDir);
  const http = Fastify({ logger: false });

  http.get("/api/health", async () => ({ database: databaseAnswers(db) }));

  if (existsSync(config.webDir)) {
    await http.register(fastifyStatic, { root: config.webDir, wildcard: false });
    http.setNotFoundHandler((req, reply) => {
      if (req.method === "GET" && !req.url.startsWith("/api/")) return reply.sendFile("index.html");
      return reply.code(404).send({ message: "Not found", code: "NOT_FOUND" });
    });
  }

  return {
    http,
    db,
    async close() {
      await http.close();
      db.close();
    },
  };
}
