import { Server, type Socket } from "socket.io";
import type { Server as HttpServer } from "node:http";
import { chatSubscribeSchema, readEventSchema, typingSetSchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { authenticateToken } from "../auth/sessions.ts";
import { markRead } from "../chats/read.ts";
import { directPeerId, findChat, findMembership } from "../chats/views.ts";
import { announcePresence } from "../users/announce.ts";
import { findUser, isBlocked } from "../users/views.ts";
import { chatRoom, OnlineCounter, sessionRoom, userRoom } from "./hub.ts";
import { TypingThrottle } from "./typing.ts";

export function createSocketServer(http: HttpServer, origins: string[]): { io: Server; online: OnlineCounter } {
  const io = new Server(http, {
    path: "/socket.io/",
    cors: { origin: origins, credentials: true },
    serveClient: false,
    maxHttpBufferSize: 64 * 1024,
  });
  return { io, online: new OnlineCounter() };
}

/** Handshake, subscriptions, typing, read marks and presence. */
export function attachRealtime(ctx: Ctx, io: Server, online: OnlineCounter): void {
  const typing = new TypingThrottle();
  io.use((socket, next) => {
    const token = (socket.handshake.auth as { token?: unknown } | undefined)?.token;
    const caller = typeof token === "string" ? authenticateToken(ctx, token) : null;
    if (!caller) {
      // The client renews its token and connects again.
      const error = new Error("unauthorized") as Error & { data?: unknown };
      error.data = { code: "UNAUTHORIZED", message: "Требуется вход" };
      return next(error);
    }
    socket.data.userId = caller.userId;
    socket.data.sessionId = caller.sessionId;
    next();
  });

  io.on("connection", (socket) => {
    const userId = socket.data.userId as string;
    const sessionId = socket.data.sessionId as string;
    void socket.join([userRoom(userId), sessionRoom(sessionId)]);
    const chatIds = ctx
      .sql<{ chat_id: string }>("SELECT chat_id FROM chat_members WHERE user_id = ? AND hidden = 0")
      .all(userId)
      .map((r) => r.chat_id);
    // Joined here already, so nothing is missed between `ready` and the client's subscriptions.
    void socket.join(chatIds.map(chatRoom));
    socket.emit("ready", { chatIds });
    if (online.add(userId)) announcePresence(ctx, userId);

    on(socket, "chat:subscribe", (payload) => {
      const { chatId } = chatSubscribeSchema.parse(typeof payload === "string" ? { chatId: payload } : payload);
      const membership = findMembership(ctx, chatId, userId);
      if (membership && !membership.hidden) void socket.join(chatRoom(chatId));
    });

    on(socket, "typing:set", (payload) => {
      const { chatId, isTyping } = typingSetSchema.parse(payload);
      const membership = findMembership(ctx, chatId, userId);
      if (!membership || membership.hidden) return;
      // Across a block nobody may write, so nobody is shown typing either.
      const chat = findChat(ctx, chatId);
      const peerId = chat ? directPeerId(chat, userId) : null;
      if (peerId && (isBlocked(ctx, peerId, userId) || isBlocked(ctx, userId, peerId))) return;
      if (!typing.admits(userId, chatId, isTyping)) return;
      const displayName = findUser(ctx, userId)?.display_name ?? "";
      ctx.hub.toChat(chatId, "typing:update", { chatId, userId, displayName, isTyping }, userId);
    });

    on(socket, "message:read", (payload) => {
      const { chatId, seq } = readEventSchema.parse(payload);
      markRead(ctx, chatId, userId, seq);
    });

    on(socket, "ping", () => {
      socket.emit("pong", { at: new Date().toISOString() });
    });

    socket.on("disconnect", () => {
      if (!online.remove(userId)) return;
      ctx.sql("UPDATE users SET last_seen_at = ? WHERE id = ?").run(Date.now(), userId);
      announcePresence(ctx, userId);
    });
  });
}

/** Runs an event handler; bad payloads and refused actions are dropped without closing the connection. */
function on(socket: Socket, event: string, handler: (payload: unknown) => void): void {
  socket.on(event, (payload: unknown) => {
    try {
      handler(payload);
    } catch {
      // Clients send no acknowledgements; a refused event simply has no effect.
    }
  });
}
