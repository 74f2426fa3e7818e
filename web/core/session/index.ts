export { bootstrap } from "./refresh";
export { establishSession, logout } from "./session";
export { authApi } from "../api/catalogue";
