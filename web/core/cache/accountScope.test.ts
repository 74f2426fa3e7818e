import { QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "@ombrix/protocol";
import { createQueryClient } from "./queryClient";
import { chatsQuery } from "./queries";
import { queryKeys } from "./keys";
import { useAppStore } from "../store/store";
import { installFakeFetch } from "../testing/fakeFetch";
import { chat } from "../testing/records";

const anna = { id: "user-0001", displayName: "Анна" } as User;
const boris = { id: "user-0002", displayName: "Борис" } as User;
const store = () => useAppStore.getState();

afterEach(() => vi.unstubAllGlobals());

/** The first account's state: its list cached, a chat open, someone typing and online. */
function signedInAsAnna() {
  const client = createQueryClient();
  useAppStore.setState({ status: "authed", user: anna, dialog: "settings" });
  client.setQueryData(queryKeys.chats(false), [chat("chat-anna")]);
  store().openChat("chat-anna");
  store().setInfoOpen(true);
  store().setTyping("chat-anna", { userId: "user-0003", displayName: "Вера", at: 1 });
  store().setPresence("user-0003", "online", null);
  return client;
}

describe("changing accounts", () => {
  it.each([
    ["the session expires", () => useAppStore.setState({ status: "anon", user: null })],
    ["all sessions are revoked", () => (store().setUser(null), store().setStatus("anon"))],
    ["another user takes over while signed in", () => store().setUser(boris)],
  ])("forgets the previous account's data when %s", (_, leave) => {
    const client = signedInAsAnna();
    leave();
    expect(client.getQueryCache().getAll()).toHaveLength(0);
    expect(store()).toMatchObject({ activeChatId: null, infoOpen: false, dialog: null, typing: {}, presence: {} });
  });

  it("shows the next account nothing of the previous one when its first fetch fails", async () => {
    const client = signedInAsAnna();
    useAppStore.setState({ status: "anon", user: null });
    useAppStore.setState({ status: "authed", user: boris });
    installFakeFetch(() => ({ status: 500, body: { message: "down" } }));
    const observer = new QueryObserver(client, { ...chatsQuery(false), retry: 0 });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().isError).toBe(true));
    expect(observer.getCurrentResult().data).toBeUndefined();
    stop();
  });

  it("keeps the cache while the same user stays signed in", () => {
    const client = signedInAsAnna();
    store().setUser({ ...anna, displayName: "Анна К." });
    expect(client.getQueryData(queryKeys.chats(false))).toHaveLength(1);
    expect(store().activeChatId).toBe("chat-anna");
  });
});
