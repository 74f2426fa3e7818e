import { apiRequest } from "./client";
import { getPlatform } from "../../platform";
import { bootstrap } from "../session/refresh";
import { logout } from "../session/session";
import type {
  Attachment,
  AuthResult,
  Chat,
  ChatPreferencesBody,
  CreateGroupBody,
  Health,
  Id,
  Message,
  MessagePage,
  RevokeCount,
  SendMessageBody,
  SentMessage,
  Session,
  UnreadTotal,
  UpdateGroupBody,
  UpdateProfileBody,
  UpdateSettingsBody,
  User,
  UserSummary,
} from "@ombrix/protocol";

// Identifiers are opaque texts from the server; they are encoded as path segments (and query values)
// so that an odd id can never address a different endpoint. Well-formed ids are unchanged by this.
const seg = (id: Id) => encodeURIComponent(id);

const post = <T>(path: string, body?: unknown, auth = true) =>
  apiRequest<T>(path, { method: "POST", body, auth });

export const authApi = {
  register: (fields: { email: string; username: string; displayName: string; password: string }) =>
    post<unknown>("/auth/register", { ...fields, platform: getPlatform() }, false),
  confirmRegistration: (email: string, code: string) =>
    post<AuthResult>("/auth/register/confirm", { email, code, platform: getPlatform() }, false),
  resendRegistrationCode: (email: string) => post<unknown>("/auth/register/resend", { email }, false),
  login: (identifier: string, password: string, remember: boolean) =>
    post<AuthResult>("/auth/login", { identifier, password, remember, platform: getPlatform() }, false),
  bootstrap,
  logout,
  sessions: () => apiRequest<Session[]>("/auth/sessions"),
  revokeSession: (id: Id) => apiRequest<unknown>(`/auth/sessions/${seg(id)}`, { method: "DELETE" }),
  revokeAll: () => post<RevokeCount>("/auth/sessions/revoke-all"),
  forgotPassword: (email: string) => post<unknown>("/auth/password/forgot", { email }, false),
  resetPassword: (token: string, password: string) =>
    post<unknown>("/auth/password/reset", { token, password }, false),
  changePassword: (currentPassword: string, newPassword: string) =>
    apiRequest<unknown>("/auth/password", { method: "PATCH", body: { currentPassword, newPassword } }),
  deleteAccount: (password: string) => apiRequest<unknown>("/auth/account", { method: "DELETE", body: { password } }),
};

export const usersApi = {
  me: () => apiRequest<User>("/users/me"),
  updateProfile: (body: UpdateProfileBody) => apiRequest<User>("/users/me", { method: "PATCH", body }),
  updateSettings: (body: UpdateSettingsBody) => apiRequest<User>("/users/me/settings", { method: "PATCH", body }),
  setAvatar: (attachmentId: Id) => apiRequest<User>("/users/me/avatar", { method: "PUT", body: { attachmentId } }),
  removeAvatar: () => apiRequest<User>("/users/me/avatar", { method: "DELETE" }),
  search: (q: string) => apiRequest<UserSummary[]>(`/users/search?q=${encodeURIComponent(q)}`),
  profile: (id: Id) => apiRequest<unknown>(`/users/${seg(id)}`),
  blocked: () => apiRequest<UserSummary[]>("/users/blocked"),
  block: (id: Id) => post<unknown>(`/users/${seg(id)}/block`),
  unblock: (id: Id) => apiRequest<unknown>(`/users/${seg(id)}/block`, { method: "DELETE" }),
};

export const chatsApi = {
  list: (archived = false) => apiRequest<Chat[]>(`/chats?archived=${archived ? "true" : "false"}`),
  unread: () => apiRequest<UnreadTotal>("/chats/unread"),
  get: (id: Id) => apiRequest<Chat>(`/chats/${seg(id)}`),
  createDirect: (userId: Id) => post<Chat>("/chats/direct", { userId }),
  createGroup: (body: CreateGroupBody) => post<Chat>("/chats/group", body),
  update: (id: Id, body: UpdateGroupBody) => apiRequest<Chat>(`/chats/${seg(id)}`, { method: "PATCH", body }),
  setAvatar: (id: Id, attachmentId: Id) =>
    apiRequest<Chat>(`/chats/${seg(id)}/avatar`, { method: "PUT", body: { attachmentId } }),
  addMembers: (id: Id, userIds: Id[]) => post<Chat>(`/chats/${seg(id)}/members`, { userIds }),
  removeMember: (id: Id, userId: Id) =>
    apiRequest<Chat>(`/chats/${seg(id)}/members/${seg(userId)}`, { method: "DELETE" }),
  setRole: (id: Id, userId: Id, role: "admin" | "member") =>
    post<Chat>(`/chats/${seg(id)}/members/${seg(userId)}/role`, { role }),
  transfer: (id: Id, userId: Id) => post<Chat>(`/chats/${seg(id)}/transfer`, { userId }),
  leave: (id: Id) => post<unknown>(`/chats/${seg(id)}/leave`),
  remove: (id: Id) => apiRequest<unknown>(`/chats/${seg(id)}`, { method: "DELETE" }),
  preferences: (id: Id, body: ChatPreferencesBody) =>
    apiRequest<Chat>(`/chats/${seg(id)}/preferences`, { method: "PATCH", body }),
  markRead: (id: Id, seq: number) => post<unknown>(`/chats/${seg(id)}/read`, { seq }),
  media: (id: Id) => apiRequest<Attachment[]>(`/chats/${seg(id)}/media`),
  members: async (id: Id) => (await chatsApi.get(id)).members ?? [],
};

export interface MessageListQuery {
  beforeSeq?: number;
  afterSeq?: number;
  limit?: number;
}

export const messagesApi = {
  list: (chatId: Id, { beforeSeq, afterSeq, limit = 40 }: MessageListQuery = {}) => {
    const query = new URLSearchParams();
    if (beforeSeq) query.set("beforeSeq", String(beforeSeq));
    if (afterSeq !== undefined) query.set("afterSeq", String(afterSeq));
    query.set("limit", String(limit));
    return apiRequest<MessagePage>(`/chats/${seg(chatId)}/messages?${query.toString()}`);
  },
  send: (chatId: Id, body: SendMessageBody) => post<SentMessage>(`/chats/${seg(chatId)}/messages`, body),
  edit: (id: Id, text: string) => apiRequest<Message>(`/messages/${seg(id)}`, { method: "PATCH", body: { text } }),
  remove: (id: Id) => apiRequest<SentMessage>(`/messages/${seg(id)}`, { method: "DELETE" }),
  react: (id: Id, emoji: string) => post<Message>(`/messages/${seg(id)}/reactions`, { emoji }),
  pin: (id: Id) => post<Message>(`/messages/${seg(id)}/pin`),
  unpin: (id: Id) => apiRequest<Message>(`/messages/${seg(id)}/pin`, { method: "DELETE" }),
  pinned: (chatId: Id) => apiRequest<Message[]>(`/messages/pinned?chatId=${encodeURIComponent(chatId)}`),
  search: (q: string, limit = 20, chatId?: Id) => {
    const query = new URLSearchParams({ q, limit: String(limit) });
    if (chatId) query.set("chatId", chatId);
    return apiRequest<Message[]>(`/messages/search?${query.toString()}`);
  },
};

export const HEALTH_TIMEOUT_MS = 7000;

/**
 * Probes `{address}/health` with a plain request (no token, no cookies), abandoned after 7 s.
 * Fails with the transport's error, an abort, or an Error for a status outside 200–299.
 */
export async function probeHealth(address: string): Promise<Health> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), HEALTH_TIMEOUT_MS);
  try {
    const response = await fetch(`${address.trim().replace(/\/+$/, "")}/health`, { signal: controller.signal });
    if (response.status < 200 || response.status > 299) throw new Error(`health check answered ${response.status}`);
    return (await response.json()) as Health;
  } finally {
    clearTimeout(timer);
  }
}
