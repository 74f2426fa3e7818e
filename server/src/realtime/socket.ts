import { Server, type Socket } from "socket.io";
import type { Server as HttpServer } from "node:http";
import type { FastifyBaseLogger } from "fastify";
import { chatSubscribeSchema, readEventSchema, typingSetSchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { errorAnswer, parse } from "../http/errors.ts";
import { authenticate } from "../auth/service.ts";
import { markRead, maySubscribe, shownChatIds, typingName } from "../chats/service.ts";
import { userService } from "../users/service.ts";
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
export function attachRealtime(ctx: Ctx, io: Server, online: OnlineCounter, log: FastifyBaseLogger): void {
  const typing = new TypingThrottle();
  const users = userService(ctx);
  io.use((socket, next) => {
    const token = (socket.handshake.auth as { token?: unknown } | undefined)?.token;
    const refuse = () => {
      // The client renews its token and connects again.
      const error = new Error("unauthorized") as Error & { data?: unknown };
      error.data = { code: "UNAUTHORIZED", message: "Требуется вход" };
      next(error);
    };
    if (typeof token !== "string") return refuse();
    authenticate(ctx, token).then(
      (caller) => {
        if (!caller) return refuse();
        socket.data.userId = caller.userId;
        socket.data.sessionId = caller.sessionId;
        next();
      },
      (error: unknown) => {
        log.error({ err: error, event: "connect" }, "socket handshake failed");
        next(new Error("internal"));
      },
    );
  });

  io.on("connection", (socket) => {
    const userId = socket.data.userId as string;
    const sessionId = socket.data.sessionId as string;
    const events = eventHandlers(socket, log.child({ socketId: socket.id, userId }));
    void socket.join([userRoom(userId), sessionRoom(sessionId)]);
    // Events that arrive before the rooms are joined wait for it.
    const ready = events.run("connect", async () => {
      const chatIds = await shownChatIds(ctx, userId);
      // Joined here already, so nothing is missed between `ready` and the client's subscriptions.
      await socket.join(chatIds.map(chatRoom));
      socket.emit("ready", { chatIds });
      if (online.add(userId)) await users.presenceChanged(userId, true);
    });

    events.on("chat:subscribe", async (payload) => {
      const { chatId } = parse(chatSubscribeSchema, typeof payload === "string" ? { chatId: payload } : payload);
      await ready;
      if (await maySubscribe(ctx, chatId, userId)) await socket.join(chatRoom(chatId));
    });

    events.on("typing:set", (payload) => {
      const { chatId, isTyping } = parse(typingSetSchema, payload);
      // The throttle first: a flood costs no reads.
      if (!typing.admits(userId, chatId, isTyping)) return;
      return typingName(ctx, chatId, userId).then((displayName) => {
        if (displayName !== null) ctx.hub.toChat(chatId, "typing:update", { chatId, userId, displayName, isTyping }, userId);
      });
    });

    events.on("message:read", async (payload) => {
      const { chatId, seq } = parse(readEventSchema, payload);
      await markRead(ctx, chatId, userId, seq);
    });

    // The keep-alive's arrival alone keeps the link busy for the proxies on the way: it is not answered
    // (an answer would double what each idle connection costs), except for an acknowledgement asked for.
    events.on("ping", () => {});

    socket.on("disconnect", () => {
      if (!online.remove(userId)) return;
      void events.run("disconnect", () => users.presenceChanged(userId, false));
    });
  });
}

/**
 * Runs event handlers. A refused or malformed event does not close the connection; a client that asked
 * for an acknowledgement gets the answer the HTTP route would give (`{ok: true}`, or `{message, code}`).
 * Failures are logged with the event's name: refusals briefly, faults once with their stack.
 */
function eventHandlers(socket: Socket, log: FastifyBaseLogger) {
  const fail = (event: string, error: unknown, ack?: (answer: unknown) => void) => {
    const failure = errorAnswer(error);
    if (failure.unexpected) log.error({ err: error, event }, "socket event failed");
    else log.info({ event, status: failure.status, code: failure.body.code }, "socket event refused");
    ack?.(failure.body);
  };
  // A handler that decides at once (a throttled typing signal) stays synchronous: floods cost no promises.
  const run = (event: string, work: () => void | Promise<void>, ack?: (answer: unknown) => void): Promise<void> => {
    let pending: void | Promise<void>;
    try {
      pending = work();
    } catch (error) {
      fail(event, error, ack);
      return Promise.resolve();
    }
    if (!pending) {
      ack?.({ ok: true });
      return Promise.resolve();
    }
    return pending.then(
      () => ack?.({ ok: true }),
      (error: unknown) => fail(event, error, ack),
    );
  };
  return {
    run,
    on(event: string, handler: (payload: unknown) => void | Promise<void>): void {
      socket.on(event, (...args: unknown[]) => {
        const ack = typeof args.at(-1) === "function" ? (args.pop() as (answer: unknown) => void) : undefined;
        void run(event, () => handler(args[0]), ack);
      });
    },
  };
}
