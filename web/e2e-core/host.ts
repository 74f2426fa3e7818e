/** The desktop host's four commands, with an in-memory credential store and a list of toasts. */
export const desktopHost = {
  credentials: new Map<string, string>(),
  toasts: [] as Array<{ title: string; body: string }>,
  calls: [] as string[],
  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    desktopHost.calls.push(command);
    const key = String(args.key ?? "");
    switch (command) {
      case "secure_get_token":
        return desktopHost.credentials.get(key) ?? null;
      case "secure_set_token":
        desktopHost.credentials.set(key, String(args.value));
        return null;
      case "secure_delete_token":
        desktopHost.credentials.delete(key);
        return null;
      case "notify":
        desktopHost.toasts.push({ title: String(args.title), body: String(args.body) });
        return true;
      default:
        throw new Error(`unknown command ${command}`);
    }
  },
  reset() {
    desktopHost.credentials.clear();
    desktopHost.toasts.length = 0;
    desktopHost.calls.length = 0;
  },
};

export const storedRefreshToken = () => desktopHost.credentials.get("taluse-session") ?? null;
