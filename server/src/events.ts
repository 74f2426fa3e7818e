// Realtime events of a unit of work. A service records them while it works; they go out only after its
// transaction has committed (a message that then failed to commit must never have been announced), in
// the order the units committed, so every chat's events arrive in order.
import type { ServerEvents } from "@ombrix/protocol";

type EventName = keyof ServerEvents;

/** Emits events to the right audience; the services know nothing about sockets. */
export interface Hub {
  isOnline(userId: string): boolean;
  toUser<E extends EventName>(userId: string, event: E, payload: ServerEvents[E]): void;
  /** Every connected device subscribed to the chat, except those of `exceptUserId`. */
  toChat<E extends EventName>(chatId: string, event: E, payload: ServerEvents[E], exceptUserId?: string): void;
  /**
   * One payload per user, for records that differ by viewer; sent to that user's sockets in the chat.
   * A null payload sends that user nothing. `audience` is every member the chat is shown to, as stored:
   * in a cluster the other instances' sockets are not in this one's rooms.
   */
  toChatPerUser<E extends EventName>(chatId: string, event: E, audience: readonly string[], payloadFor: (userId: string) => ServerEvents[E] | null): void;
  joinChat(userId: string, chatId: string): void;
  leaveChat(userId: string, chatId: string): void;
  /**
   * Tells the session's devices they are signed out, then drops their connections. In a cluster it
   * resolves once every instance has forgotten the session's tokens.
   */
  endSession(sessionId: string): void | Promise<void>;
}

/** The events of one unit, in the order they were recorded. */
export class Events {
  private readonly pending: Array<(hub: Hub) => void | Promise<void>> = [];

  toUser<E extends EventName>(userId: string, event: E, payload: ServerEvents[E]): void {
    this.pending.push((hub) => hub.toUser(userId, event, payload));
  }
  toChat<E extends EventName>(chatId: string, event: E, payload: ServerEvents[E], exceptUserId?: string): void {
    this.pending.push((hub) => hub.toChat(chatId, event, payload, exceptUserId));
  }
  /** `payloadFor` runs at delivery, over what the unit read: it must not reach the storage. */
  toChatPerUser<E extends EventName>(chatId: string, event: E, audience: readonly string[], payloadFor: (userId: string) => ServerEvents[E] | null): void {
    this.pending.push((hub) => hub.toChatPerUser(chatId, event, audience, payloadFor));
  }
  joinChat(userId: string, chatId: string): void {
    this.pending.push((hub) => hub.joinChat(userId, chatId));
  }
  leaveChat(userId: string, chatId: string): void {
    this.pending.push((hub) => hub.leaveChat(userId, chatId));
  }
  endSession(sessionId: string): void {
    this.pending.push((hub) => hub.endSession(sessionId));
  }
  /** Runs after the commit only; what it returns, when anything, settles once every instance has acted. */
  deliver(hub: Hub): Promise<void> | undefined {
    let waits: Promise<void>[] | undefined;
    for (const send of this.pending) {
      const wait = send(hub);
      if (wait) (waits ??= []).push(wait);
    }
    return waits && Promise.all(waits).then(() => {});
  }
}
