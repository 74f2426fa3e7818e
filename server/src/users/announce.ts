import type { Ctx } from "../context.ts";
import { findUser, lastSeenFor, presenceFor, userRecord, type UserRow } from "./views.ts";

/**
 * The user's own devices get the full record. People who share a chat with them only learn that
 * something changed: they get the public fields, never the e-mail or the settings.
 */
export function announceUserUpdated(ctx: Ctx, row: UserRow): void {
  const full = userRecord(row);
  ctx.hub.toUser(row.id, "user:updated", { user: full, self: true });
  const publicView = {
    ...full,
    email: "",
    theme: "system" as const,
    textScale: 1,
    notifyMessages: true,
    notifySound: true,
    readReceipts: true,
    presencePrivacy: "everyone" as const,
    lastSeenPrivacy: "everyone" as const,
    language: undefined,
  };
  for (const other of contactsOf(ctx, row.id)) ctx.hub.toUser(other, "user:updated", { user: publicView, self: false });
}

/** Everyone who shares at least one chat with the user. */
export function contactsOf(ctx: Ctx, userId: string): string[] {
  return ctx
    .sql<{ user_id: string }>(
      `SELECT DISTINCT o.user_id FROM chat_members mine JOIN chat_members o ON o.chat_id = mine.chat_id
       WHERE mine.user_id = ? AND o.user_id != ?`,
    )
    .all(userId, userId)
    .map((r) => r.user_id);
}

/**
 * Online and offline changes go to the people who share a chat with the user and may see them. After a
 * privacy change (`includeHidden`), those who may no longer see it are told "hidden" instead.
 */
export function announcePresence(ctx: Ctx, userId: string, opts: { includeHidden?: boolean } = {}): void {
  const row = findUser(ctx, userId);
  if (!row) return;
  for (const viewer of contactsOf(ctx, userId)) {
    const presence = presenceFor(ctx, row, viewer);
    if (presence === "hidden" && !opts.includeHidden) continue;
    ctx.hub.toUser(viewer, "presence:update", { userId, presence, lastSeenAt: lastSeenFor(ctx, row, viewer) });
  }
}
