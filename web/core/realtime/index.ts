export {
  connectRealtime,
  disconnectRealtime,
  subscribeChat,
  sendTyping,
  sendRead,
  type RealtimeSocket,
} from "./connection";
export { startRealtime } from "./lifecycle";
export { playMessageSound } from "./sound";
