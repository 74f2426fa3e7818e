import { useEffect } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { setSessionExpiredHandler } from "../../core/api";
import { appState, applyTheme, useAppStore } from "../../core/store";
import { getPlatform, prepareMobileChrome, registerOfflineShell } from "../../platform";
import { SignInScreen } from "../auth/SignInScreen";
import { ToastStack } from "../elements";
import { BootScreen } from "./BootScreen";
import { MainLayout } from "./MainLayout";
import { runBoot } from "./boot";
import { useStoredLook } from "./useStoredLook";

/** The root: boots once, keeps the look and network state current, and picks the face by status. */
export function App({ queryClient }: { queryClient: QueryClient }) {
  const status = useAppStore((s) => s.status);

  useStoredLook();

  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const query = matchMedia("(prefers-color-scheme: dark)");
    const follow = () => {
      if (appState().theme === "system") applyTheme("system");
    };
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, []);

  useEffect(() => {
    void registerOfflineShell();
    void prepareMobileChrome();
    setSessionExpiredHandler(() => {
      appState().setUser(null);
      appState().setStatus("anon");
    });
    let cancelled = false;
    void runBoot(() => cancelled);
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    const online = () => appState().setConnection(navigator.onLine ? "connecting" : "offline");
    const offline = () => appState().setConnection("offline");
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    return () => {
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
    };
  }, []);

  useEffect(() => {
    document.documentElement.setAttribute("data-platform", getPlatform());
  }, []);

  return (
    <QueryClientProvider client={queryClient}>
      {status === "booting" ? <BootScreen /> : status === "anon" ? <SignInScreen /> : <MainLayout />}
      <ToastStack />
    </QueryClientProvider>
  );
}
