import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import { uploadQuerySchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { parse } from "../http/errors.ts";
import { callerOf } from "../http/authenticate.ts";
import { contentDisposition, servedType } from "./disk.ts";
import { fileService } from "./service.ts";

export function fileRoutes(http: FastifyInstance, ctx: Ctx): void {
  const files = fileService(ctx);

  http.post("/api/files", async (req, reply) => {
    const { userId } = callerOf(req);
    const query = parse(uploadQuerySchema, req.query);
    const attachment = await files.upload(userId, query, req.isMultipart(), () =>
      req.file({ limits: { fileSize: ctx.config.uploadLimit, files: 1 } }),
    );
    reply.code(201);
    return { attachment };
  });

  // The address itself is the capability: a 43-character random key. The trailing name is cosmetic.
  const serve = async (req: FastifyRequest<{ Params: { key: string } }>, reply: FastifyReply) => {
    const { row, file } = await files.open(req.params.key);
    const { contentType, inline } = servedType(row.mime_type);
    reply
      .header("Content-Type", contentType)
      .header("Content-Length", file.size)
      .header("Content-Disposition", contentDisposition(row.file_name, inline))
      .header("X-Content-Type-Options", "nosniff")
      .header("Content-Security-Policy", "default-src 'none'; sandbox")
      .header("Cache-Control", "private, max-age=31536000, immutable");
    return reply.send(file.read());
  };
  for (const prefix of ["/api/files", "/files"]) {
    http.get(`${prefix}/:key`, serve);
    http.get(`${prefix}/:key/*`, serve);
  }
}
