import { useEffect } from "react";
import { setSessionExpiredHandler } from "../../core/api";
import { followUserLanguage, useLanguage } from "../../core/i18n";
import { appState, applyTheme, useAppStore } from "../../core/store";
import { getPlatform, prepareMobileChrome, registerOfflineShell } from "../../platform";
import { SignInScreen } from "../auth/SignInScreen";
import { LoadBoundary, ToastStack, whenIdle } from "../elements";
import { BootScreen } from "./BootScreen";
import { runBoot } from "./boot";
import { SignedIn, loadSignedIn } from "./signedIn";
import { useStoredLook } from "./useStoredLook";

/**
 * The root: boots once, keeps the look and network state current, and picks the face by status.
 * The signed-in face is not part of the start-up scripts: it loads while a session is being
 * resumed, or once the sign-in form is up, so that it is there by the time the user is signed in.
 */
export function App() {
  const status = useAppStore((s) => s.status);
  // Redraws the faces when the language changes, so that texts formatted outside a `Trans` or `t`
  // (dates, sizes) follow too.
  useLanguage();

  useStoredLook();
  // The signed-in user's language setting rules the interface's language.
  useEffect(followUserLanguage, []);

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
    void runBoot(() => cancelled, () => void loadSignedIn());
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

  // The sign-in form comes first; what follows it loads once the browser has nothing else to do.
  useEffect(() => (status === "anon" ? whenIdle(() => void loadSignedIn()) : undefined), [status]);

  return (
    <>
      {status === "booting" ? (
        <BootScreen />
      ) : status === "anon" ? (
        <SignInScreen />
      ) : (
        <LoadBoundary fallback={<BootScreen />} className="qz-load-failed qz-load-failed--page">
          <SignedIn />
        </LoadBoundary>
      )}
      <ToastStack />
    </>
  );
}
