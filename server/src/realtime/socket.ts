import { Server, type Socket } from "socket.io";
import type { Server as HttpServer } from "node:http";
import type { FastifyBaseLogger } from "fastify";
import { chatSubscribeSchema, readEventSchema, typingSetSchema } from "@ombrix/protocol";
import type { Ctx } from "../context.ts";
import { errorAnswer, parse } from "../http/errors.ts";
import { authenticate } from "../auth/service.ts";
import { markRead, maySubscribe, shownChatIds, typingName } from "../chats/service.ts";
import { settingLanguage, userService } from "../users/service.ts";
import { languageFromHeader, textIn, type Language } from "../texts/catalogue.ts";
import type { Presence } from "../cluster/presence.ts";
import { chatRoom, sessionRoom, userRoom } from "./hub.ts";
import { TypingThrottle } from "./typing.ts";

export function createSocketServer(http: HttpServer, origins: string[]): Server {
  return new Server(http, {
    path: "/socket.io/",
    cors: { origin: origins, credentials: true },
    serveClient: false,
    maxHttpBufferSize: 64 * 1024,
  });
}

/** Joins the socket to the rooms of the chats on its user's list, then tells it which they are. */
async function sendReady(ctx: Ctx, socket: Socket, userId: string): Promise<void> {
  const chatIds = await shownChatIds(ctx, userId);
  // Joined here already, so nothing is missed between `ready` and the client's subscriptions.
  await socket.join(chatIds.map(chatRoom));
  socket.emit("ready", { chatIds });
}

export interface Realtime {
  /**
   * Sends every socket of this instance a fresh `ready`: after a break of the link between instances,
   * events may have been missed, and `ready` makes clients read their lists and open chat again.
   */
  resynchronise(): Promise<void>;
}

/** Handshake, subscriptions, typing, read marks and presence. */
export function attachRealtime(ctx: Ctx, io: Server, presence: Presence, log: FastifyBaseLogger): Realtime {
  const typing = new TypingThrottle();
  const users = userService(ctx);
  presence.onChanges(({ online, offline }) => {
    for (const [ids, isOnline] of [[online, true], [offline, false]] as const) {
      for (const id of ids) users.presenceChanged(id, isOnline).catch((error: unknown) => log.error({ err: error, userId: id }, "announcing presence failed"));
    }
  });
  io.use((socket, next) => {
    const token = (socket.handshake.auth as { token?: unknown } | undefined)?.token;
    const handshakeLanguage = languageFromHeader(socket.handshake.headers["accept-language"]);
    const refuse = () => {
      // The client renews its token and connects again.
      const error = new Error("unauthorized") as Error & { data?: unknown };
      error.data = { code: "UNAUTHORIZED", message: textIn(handshakeLanguage, "signInRequired") };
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
    // Refusals are told in the user's language, else in that of the connection's request.
    const language = async () => (await settingLanguage(ctx, userId)) ?? languageFromHeader(socket.handshake.headers["accept-language"]);
    const events = eventHandlers(socket, log.child({ socketId: socket.id, userId }), language);
    // Whether this socket has been counted towards its user's presence, to be uncounted when it goes.
    let counted = false;
    void socket.join([userRoom(userId), sessionRoom(sessionId)]);
    // Events that arrive before the rooms are joined wait for it.
    const ready = events.run("connect", async () => {
      // Counted before `ready` goes out: a client that has it is online for everyone, so a device it
      // closes next can't make the user seem to go and come back.
      counted = true;
      const first = await presence.opened(userId);
      try {
        await sendReady(ctx, socket, userId);
      } finally {
        if (first) await users.presenceChanged(userId, true);
      }
    });

    events.on("chat:subscribe", async (payload) => {
      const { chatId } = parse(chatSubscribeSchema, typeof payload === "string" ? { chatId: payload } : payload);
      await ready;
      if (await maySubscribe(ctx, chatId, userId)) await socket.join(chatRoom(chatId));
    });

    let typingRelay: Promise<void> = Promise.resolve();
    events.on("typing:set", (payload) => {
      const { chatId, isTyping } = parse(typingSetSchema, payload);
      // The throttle first: a flood costs no reads.
      if (!typing.admits(userId, chatId, isTyping)) return;
      // Relayed in the order they came, even when the lookups finish out of order (concurrent units).
      const name = typingName(ctx, chatId, userId);
      const relayed = typingRelay.then(() => name).then((displayName) => {
        if (displayName !== null) ctx.hub.toChat(chatId, "typing:update", { chatId, userId, displayName, isTyping }, userId);
      });
      typingRelay = relayed.catch(() => {});
      return relayed;
    });

    events.on("message:read", async (payload) => {
      const { chatId, seq } = parse(readEventSchema, payload);
      await markRead(ctx, chatId, userId, seq);
    });

    // The keep-alive's arrival alone keeps the link busy for the proxies on the way: it is not answered
    // (an answer would double what each idle connection costs), except for an acknowledgement asked for.
    events.on("ping", () => {});

    socket.on("disconnect", () => {
      void events.run("disconnect", async () => {
        await ready;
        if (counted && (await presence.closed(userId))) await users.presenceChanged(userId, false);
      });
    });
  });

  return {
    async resynchronise() {
      await Promise.all(
        [...io.of("/").sockets.values()].map((socket) =>
          sendReady(ctx, socket, socket.data.userId as string).catch((error: unknown) => log.error({ err: error, socketId: socket.id }, "resynchronising failed")),
        ),
      );
    },
  };
}

/**
 * Runs event handlers. A refused or malformed event does not close the connection; a client that asked
 * for an acknowledgement gets the answer the HTTP route would give (`{ok: true}`, or `{message, code}`).
 * Failures are logged with the event's name: refusals briefly, faults once with their stack.
 */
function eventHandlers(socket: Socket, log: FastifyBaseLogger, language: () => Promise<Language>) {
  const fail = async (event: string, error: unknown, ack?: (answer: unknown) => void): Promise<void> => {
    // Only an acknowledgement carries the text, so only then is the language looked up.
    const failure = errorAnswer(error, ack ? await language() : "ru");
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
      return fail(event, error, ack);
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
