import type { FastifyInstance } from "fastify";
import {
  addMembersSchema,
  attachmentRefSchema,
  chatListQuerySchema,
  chatPreferencesSchema,
  createDirectSchema,
  createGroupSchema,
  readMarkSchema,
  roleSchema,
  transferSchema,
  updateGroupSchema,
} from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { parse } from "../http/errors.ts";
import { callerOf } from "../http/authenticate.ts";
import { chatService, markRead } from "./service.ts";

type IdParams = { Params: { id: string } };
type MemberParams = { Params: { id: string; userId: string } };

export function chatRoutes(http: FastifyInstance, ctx: Ctx): void {
  const chats = chatService(ctx);
  const ok = { ok: true } as const;

  http.get("/api/chats", async (req) => chats.list(callerOf(req).userId, parse(chatListQuerySchema, req.query)));

  http.get("/api/chats/unread", async (req) => chats.unreadTotal(callerOf(req).userId));

  http.get<IdParams>("/api/chats/:id", async (req) => chats.detail(callerOf(req).userId, req.params.id));

  http.post("/api/chats/direct", async (req, reply) => {
    const { created, chat } = await chats.createDirect(callerOf(req).userId, parse(createDirectSchema, req.body).userId);
    if (created) reply.code(201);
    return chat;
  });

  http.post("/api/chats/group", async (req, reply) => {
    const chat = await chats.createGroup(callerOf(req).userId, parse(createGroupSchema, req.body));
    reply.code(201);
    return chat;
  });

  http.patch<IdParams>("/api/chats/:id", async (req) => chats.update(callerOf(req).userId, req.params.id, parse(updateGroupSchema, req.body)));

  http.put<IdParams>("/api/chats/:id/avatar", async (req) =>
    chats.setAvatar(callerOf(req).userId, req.params.id, parse(attachmentRefSchema, req.body).attachmentId),
  );

  http.post<IdParams>("/api/chats/:id/members", async (req) =>
    chats.addMembers(callerOf(req).userId, req.params.id, parse(addMembersSchema, req.body).userIds),
  );

  http.delete<MemberParams>("/api/chats/:id/members/:userId", async (req) => chats.removeMember(callerOf(req).userId, req.params.id, req.params.userId));

  http.post<MemberParams>("/api/chats/:id/members/:userId/role", async (req) =>
    chats.setRole(callerOf(req).userId, req.params.id, req.params.userId, parse(roleSchema, req.body).role),
  );

  http.post<IdParams>("/api/chats/:id/transfer", async (req) =>
    chats.transfer(callerOf(req).userId, req.params.id, parse(transferSchema, req.body).userId),
  );

  http.post<IdParams>("/api/chats/:id/leave", async (req) => {
    await chats.leave(callerOf(req).userId, req.params.id);
    return ok;
  });

  http.delete<IdParams>("/api/chats/:id", async (req) => {
    await chats.remove(callerOf(req).userId, req.params.id);
    return ok;
  });

  http.patch<IdParams>("/api/chats/:id/preferences", async (req) =>
    chats.setPreferences(callerOf(req).userId, req.params.id, parse(chatPreferencesSchema, req.body)),
  );

  http.post<IdParams>("/api/chats/:id/read", async (req) => {
    await markRead(ctx, req.params.id, callerOf(req).userId, parse(readMarkSchema, req.body).seq);
    return ok;
  });

  http.get<IdParams>("/api/chats/:id/media", async (req) => chats.media(callerOf(req).userId, req.params.id));
}
