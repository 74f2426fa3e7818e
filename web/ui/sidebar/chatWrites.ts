import type { QueryClient } from "@tanstack/react-query";
import type { Chat } from "@ombrix/protocol";
import { chatsApi } from "../../core/api";
import { queryKeys, upsertChat } from "../../core/cache";
import { appState } from "../../core/store";
import { reportFailure } from "../elements";

export type ChatFlag = "pinned" | "muted" | "archived";

/** Flips one of the chat's own flags; the lists refetch so the chat lands in its new place. Rejects on failure. */
export async function flipChatFlag(client: QueryClient, chat: Chat, flag: ChatFlag): Promise<void> {
  const updated = await chatsApi.preferences(chat.id, { [flag]: !chat[flag] });
  client.setQueryData(queryKeys.chat(chat.id), updated);
  await client.invalidateQueries({ queryKey: queryKeys.chatLists() });
}

/** `flipChatFlag`, with a failure told through a toast. */
export async function toggleChatFlag(client: QueryClient, chat: Chat, flag: ChatFlag): Promise<void> {
  try {
    await flipChatFlag(client, chat, flag);
  } catch (error) {
    reportFailure(error);
  }
}

/** A chat just created or found: into the ordinary list, opened, the dialog closed. */
export function showNewChat(client: QueryClient, chat: Chat): void {
  client.setQueryData<Chat[]>(queryKeys.chats(false), (list) => upsertChat(list, chat));
  const store = appState();
  store.openChat(chat.id);
  store.setDialog(null);
}
