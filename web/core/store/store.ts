import { create } from "zustand";
import type { Id, Presence, Theme, Timestamp, User } from "@ombrix/protocol";
import { PREF_KEYS, readPreference, writePreference } from "./preferences";
import { toastId } from "./ids";

export type Status = "booting" | "anon" | "authed";
export type ConnectionState = "connecting" | "online" | "offline";
export type Section = "chats" | "contacts" | "groups";
export type DialogName = "newChat" | "newGroup" | "search" | "settings";
export type ToastTone = "success" | "error" | "info";

export interface TypingEntry {
  userId: Id;
  displayName: string;
  at: number;
}

export interface PresenceEntry {
  presence: Presence;
  lastSeenAt: Timestamp | null;
}

export interface Toast {
  id: string;
  title: string;
  description?: string;
  tone: ToastTone;
  /** How many times this same notice was raised while it was shown. */
  count: number;
}

export const TOAST_LIFETIME_MS = 4200;

/** The removal timer of each shown toast. */
const toastTimers = new Map<string, ReturnType<typeof setTimeout>>();

const sameNotice = (toast: Toast, title: string, description: string | undefined, tone: ToastTone) =>
  toast.title === title && toast.description === description && toast.tone === tone;

export interface AppState {
  status: Status;
  user: User | null;
  connection: ConnectionState;
  section: Section;
  activeChatId: Id | null;
  dialog: DialogName | null;
  infoOpen: boolean;
  typing: Record<Id, TypingEntry[]>;
  presence: Record<Id, PresenceEntry>;
  toasts: Toast[];
  theme: Theme;
  textScale: number;
  soundEnabled: boolean;
  mobileListVisible: boolean;

  setStatus(status: Status): void;
  setUser(user: User | null): void;
  setConnection(connection: ConnectionState): void;
  setSection(section: Section): void;
  openChat(chatId: Id): void;
  closeChat(): void;
  setDialog(dialog: DialogName | null): void;
  setInfoOpen(open: boolean): void;
  setTyping(chatId: Id, entry: TypingEntry): void;
  clearTyping(chatId: Id, userId: Id): void;
  setPresence(userId: Id, presence: Presence, lastSeenAt: Timestamp | null): void;
  toast(title: string, description: string | undefined, tone: ToastTone): void;
  dismissToast(id: string): void;
  setTheme(theme: Theme): void;
  setTextScale(scale: number): void;
  setSoundEnabled(enabled: boolean): void;
  setMobileListVisible(visible: boolean): void;
  /** Forgets what belonged to the signed-in account: open chat and panel, dialog, typing, presence. */
  resetAccountState(): void;
}

export function storedTheme(): Theme {
  const value = readPreference(PREF_KEYS.theme);
  return value === "light" || value === "dark" || value === "system" ? value : "system";
}

export function storedTextScale(): number {
  const value = readPreference(PREF_KEYS.textScale);
  // Number("") is 0 and out of range, so an empty text also falls back.
  const scale = value === null ? NaN : Number(value);
  // The bounds of the protocol's text-size rule, written out: the start-up scripts do not load the rules.
  return Number.isFinite(scale) && scale >= 0.85 && scale <= 1.4 ? scale : 1;
}

export function storedSound(): boolean {
  return readPreference(PREF_KEYS.sound) !== "false";
}

export const useAppStore = create<AppState>()((set, get) => ({
  status: "booting",
  user: null,
  connection: "connecting",
  section: "chats",
  activeChatId: null,
  dialog: null,
  infoOpen: false,
  typing: {},
  presence: {},
  toasts: [],
  theme: storedTheme(),
  textScale: storedTextScale(),
  soundEnabled: storedSound(),
  mobileListVisible: true,

  setStatus: (status) => set({ status }),
  setUser: (user) => set({ user }),
  setConnection: (connection) => set({ connection }),
  setSection: (section) => set({ section }),
  openChat: (chatId) => set({ activeChatId: chatId, mobileListVisible: false, infoOpen: false }),
  closeChat: () => set({ activeChatId: null, mobileListVisible: true, infoOpen: false }),
  setDialog: (dialog) => set({ dialog }),
  setInfoOpen: (infoOpen) => set({ infoOpen }),
  setTyping: (chatId, entry) =>
    set((state) => {
      const list = (state.typing[chatId] ?? []).filter((item) => item.userId !== entry.userId);
      if (entry.displayName) list.push(entry);
      return { typing: { ...state.typing, [chatId]: list } };
    }),
  clearTyping: (chatId, userId) =>
    set((state) => ({
      typing: { ...state.typing, [chatId]: (state.typing[chatId] ?? []).filter((item) => item.userId !== userId) },
    })),
  setPresence: (userId, presence, lastSeenAt) =>
    set((state) => ({ presence: { ...state.presence, [userId]: { presence, lastSeenAt } } })),
  toast: (title, description, tone) => {
    // The same notice again (a failing action retried, a burst of equal errors) counts up on the one
    // already shown instead of stacking copies, and stays for the full lifetime from its last raise.
    const shown = get().toasts.find((t) => sameNotice(t, title, description, tone));
    const id = shown?.id ?? toastId();
    if (shown) {
      set((state) => ({ toasts: state.toasts.map((t) => (t.id === id ? { ...t, count: t.count + 1 } : t)) }));
    } else {
      const toast: Toast = description === undefined ? { id, title, tone, count: 1 } : { id, title, description, tone, count: 1 };
      set((state) => ({ toasts: [...state.toasts, toast] }));
    }
    clearTimeout(toastTimers.get(id));
    toastTimers.set(id, setTimeout(() => get().dismissToast(id), TOAST_LIFETIME_MS));
  },
  dismissToast: (id) => {
    clearTimeout(toastTimers.get(id));
    toastTimers.delete(id);
    set((state) => (state.toasts.some((t) => t.id === id) ? { toasts: state.toasts.filter((t) => t.id !== id) } : state));
  },
  setTheme: (theme) => {
    writePreference(PREF_KEYS.theme, theme);
    set({ theme });
  },
  setTextScale: (textScale) => {
    writePreference(PREF_KEYS.textScale, String(textScale));
    set({ textScale });
  },
  setSoundEnabled: (soundEnabled) => {
    writePreference(PREF_KEYS.sound, soundEnabled ? "true" : "false");
    set({ soundEnabled });
  },
  setMobileListVisible: (mobileListVisible) => set({ mobileListVisible }),
  resetAccountState: () =>
    set({ activeChatId: null, infoOpen: false, mobileListVisible: true, dialog: null, typing: {}, presence: {} }),
}));

/** Plain access for the non-React parts of the core. */
export const appState = () => useAppStore.getState();
