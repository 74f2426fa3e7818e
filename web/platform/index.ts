export { getPlatform, platformLabel, type PlatformName } from "./platform";
export { callHost } from "./host";
export { refreshTokenStore } from "./refreshTokenStore";
export {
  presentNotification,
  requestNotificationPermission,
  type NotificationRequest,
  type PermissionAnswer,
} from "./notifications";
export { registerOfflineShell, prepareMobileChrome } from "./startTasks";
export { onBackButton, hapticTap } from "./mobile";
