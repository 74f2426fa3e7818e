export { bootstrap, refreshSession, onSessionRenewed, sessionMayResume, sessionMayResumeNow, type RefreshOutcome } from "./refresh";
export { establishSession, logout } from "./session";
export { signOut } from "./signOut";
export { authApi } from "../api/catalogue";
