import type { Server } from "socket.io";
import type { Hub } from "../events.ts";

export type { Hub } from "../events.ts";

export const userRoom = (id: string) => `user:${id}`;
export const sessionRoom = (id: string) => `session:${id}`;
export const chatRoom = (id: string) => `chat:${id}`;

/** Counts each user's open sockets, so presence changes only on the first and the last one. */
export class OnlineCounter {
  private readonly counts = new Map<string, number>();
  add(userId: string): boolean {
    const n = (this.counts.get(userId) ?? 0) + 1;
    this.counts.set(userId, n);
    return n === 1;
  }
  remove(userId: string): boolean {
    const n = (this.counts.get(userId) ?? 1) - 1;
    if (n <= 0) this.counts.delete(userId);
    else this.counts.set(userId, n);
    return n <= 0;
  }
  has(userId: string): boolean {
    return this.counts.has(userId);
  }
}

export interface HubOptions {
  isOnline(userId: string): boolean;
  /**
   * In a cluster: other instances hold sockets too (per-viewer payloads go by the stored audience,
   * not by this instance's rooms) and cache tokens too (an ended session is forgotten on every one).
   */
  cluster?: { forgetEverywhere(sessionId: string): Promise<void> };
}

export function socketHub(io: Server, options: HubOptions): Hub {
  const revoke = (sessionId: string) => {
    io.to(sessionRoom(sessionId)).emit("session:revoked", { sessionId: "all" });
    io.in(sessionRoom(sessionId)).disconnectSockets(true);
  };
  const cluster = options.cluster;
  return {
    isOnline: options.isOnline,
    toUser(userId, event, payload) {
      io.to(userRoom(userId)).emit(event, payload);
    },
    toChat(chatId, event, payload, exceptUserId) {
      const target = exceptUserId ? io.to(chatRoom(chatId)).except(userRoom(exceptUserId)) : io.to(chatRoom(chatId));
      target.emit(event, payload);
    },
    toChatPerUser: cluster
      ? (_chatId, event, audience, payloadFor) => {
          for (const userId of audience) {
            const payload = payloadFor(userId);
            if (payload !== null) io.to(userRoom(userId)).emit(event, payload);
          }
        }
      : (chatId, event, _audience, payloadFor) => {
          const room = io.sockets.adapter.rooms.get(chatRoom(chatId));
          if (!room) return;
          const socketsOf = new Map<string, string[]>();
          for (const socketId of room) {
            const userId = io.sockets.sockets.get(socketId)?.data.userId as string | undefined;
            if (!userId) continue;
            const ids = socketsOf.get(userId);
            if (ids) ids.push(socketId);
            else socketsOf.set(userId, [socketId]);
          }
          // Every socket is in a room of its own id: one encoded packet per user, however many devices.
          for (const [userId, socketIds] of socketsOf) {
            const payload = payloadFor(userId);
            if (payload !== null) io.to(socketIds).emit(event, payload);
          }
        },
    joinChat(userId, chatId) {
      io.in(userRoom(userId)).socketsJoin(chatRoom(chatId));
    },
    leaveChat(userId, chatId) {
      io.in(userRoom(userId)).socketsLeave(chatRoom(chatId));
    },
    endSession(sessionId) {
      if (!cluster) return revoke(sessionId);
      // Forgotten everywhere first, so that no instance still takes the token once the devices are told.
      return cluster.forgetEverywhere(sessionId).then(() => revoke(sessionId));
    },
  };
}
