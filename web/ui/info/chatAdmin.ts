import { t } from "@lingui/core/macro";
import type { QueryClient } from "@tanstack/react-query";
import type { Chat, Id, Member } from "@ombrix/protocol";
import { chatsApi, uploadFile, usersApi } from "../../core/api";
import { queryKeys } from "../../core/cache";
import { appState } from "../../core/store";
import { attempt } from "../elements";
import type { MemberAction } from "./roles";

// The information panel's server actions. Each one reports failure as an error toast with the
// server's text and answers false, leaving the cache as it was; success answers true.


const invalidateLists = (client: QueryClient) => client.invalidateQueries({ queryKey: queryKeys.chatLists() });

/**
 * The server's answer becomes the chat's entry at once, and is then checked once more: a change
 * event that arrived while the request ran may be newer than the answer that arrives after it. The
 * lists, which show title and avatar too, refetch.
 */
function storeChat(client: QueryClient, chat: Chat): void {
  client.setQueryData(queryKeys.chat(chat.id), chat);
  void client.invalidateQueries({ queryKey: queryKeys.chat(chat.id) });
  void invalidateLists(client);
}

function leaveView(client: QueryClient): void {
  const store = appState();
  store.setInfoOpen(false);
  store.closeChat();
  void invalidateLists(client);
}

export function saveGroupSettings(client: QueryClient, chatId: Id, title: string, description: string) {
  return attempt(async () => {
    const trimmed = description.trim();
    storeChat(client, await chatsApi.update(chatId, { title: title.trim(), description: trimmed || null }));
    appState().toast(t`Группа обновлена`, undefined, "success");
  });
}

export function changeGroupAvatar(client: QueryClient, chatId: Id, file: File) {
  return attempt(async () => {
    const { attachment } = await uploadFile(file).promise;
    storeChat(client, await chatsApi.setAvatar(chatId, attachment.id));
    appState().toast(t`Аватар группы обновлён`, undefined, "success");
  }, t`Не удалось обновить аватар`);
}

/** Blocks or unblocks the peer of a direct chat, whichever it is not now. */
export function toggleBlock(client: QueryClient, chat: Chat) {
  const peer = chat.peer;
  if (!peer) return Promise.resolve(false);
  const unblocking = peer.blockedByMe;
  return attempt(async () => {
    await (unblocking ? usersApi.unblock(peer.id) : usersApi.block(peer.id));
    void client.invalidateQueries({ queryKey: queryKeys.chat(chat.id) });
    void invalidateLists(client);
    appState().toast(unblocking ? t`Блокировка снята` : t`Пользователь заблокирован`, undefined, "success");
  });
}

/** Leaves a group, or deletes a direct chat for the user alone. */
export function leaveChat(client: QueryClient, chat: Chat) {
  return attempt(async () => {
    await (chat.type === "group" ? chatsApi.leave(chat.id) : chatsApi.remove(chat.id));
    leaveView(client);
  });
}

/** Deletes the group for every member; a refusal keeps the chat open. */
export function deleteGroup(client: QueryClient, chat: Chat) {
  return attempt(async () => {
    await chatsApi.remove(chat.id);
    leaveView(client);
  });
}

export function addMember(client: QueryClient, chatId: Id, userId: Id) {
  return attempt(async () => {
    storeChat(client, await chatsApi.addMembers(chatId, [userId]));
    appState().toast(t`Участник добавлен`, undefined, "success");
  });
}

const MEMBER_REQUESTS: Record<MemberAction, (chatId: Id, member: Member) => Promise<Chat>> = {
  toggleAdmin: (chatId, member) => chatsApi.setRole(chatId, member.userId, member.role === "admin" ? "member" : "admin"),
  transfer: (chatId, member) => chatsApi.transfer(chatId, member.userId),
  remove: (chatId, member) => chatsApi.removeMember(chatId, member.userId),
};

/** A member row's action; no confirmation and no success toast. */
export function changeMember(client: QueryClient, chatId: Id, action: MemberAction, member: Member) {
  return attempt(async () => storeChat(client, await MEMBER_REQUESTS[action](chatId, member)));
}
