import type { FastifyInstance } from "fastify";
import {
  deleteMessageSchema,
  editMessageSchema,
  messageListQuerySchema,
  messageSearchQuerySchema,
  pinnedQuerySchema,
  reactionSchema,
  sendMessageSchema,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { parse } from "../http/errors.ts";
import { callerOf } from "../http/authenticate.ts";
import { messageService } from "./service.ts";

type IdParams = { Params: { id: string } };

export function messageRoutes(http: FastifyInstance, ctx: Ctx): void {
  const messages = messageService(ctx);

  http.get<IdParams>("/api/chats/:id/messages", async (req) =>
    messages.page(callerOf(req).userId, req.params.id, parse(messageListQuerySchema, req.query)),
  );

  http.post<IdParams>("/api/chats/:id/messages", async (req, reply) => {
    const { created, message } = await messages.send(callerOf(req).userId, req.params.id, parse(sendMessageSchema, req.body));
    if (created) reply.code(201);
    return { message };
  });

  http.patch<IdParams>("/api/messages/:id", async (req) => messages.edit(callerOf(req).userId, req.params.id, parse(editMessageSchema, req.body).text));

  http.delete<IdParams>("/api/messages/:id", async (req) =>
    messages.remove(callerOf(req).userId, req.params.id, parse(deleteMessageSchema, req.body).forEveryone),
  );

  http.post<IdParams>("/api/messages/:id/reactions", async (req) => messages.react(callerOf(req).userId, req.params.id, parse(reactionSchema, req.body).emoji));

  http.post<IdParams>("/api/messages/:id/pin", async (req) => messages.setPinned(callerOf(req).userId, req.params.id, true));
  http.delete<IdParams>("/api/messages/:id/pin", async (req) => messages.setPinned(callerOf(req).userId, req.params.id, false));

  http.get("/api/messages/pinned", async (req) => messages.pinned(callerOf(req).userId, parse(pinnedQuerySchema, req.query).chatId));

  http.get("/api/messages/search", async (req) => messages.search(callerOf(req).userId, parse(messageSearchQuerySchema, req.query)));
}
