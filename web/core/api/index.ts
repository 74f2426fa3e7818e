export { apiRequest, type RequestOptions } from "./client";
export { ApiError, isApiError } from "./errors";
export { accessToken, setSessionExpiredHandler } from "./tokens";
export {
  getApiBase,
  getDefaultApiBase,
  setApiBase,
  resetApiBase,
  getSocketOrigin,
  resolveMediaUrl,
} from "./apiBase";
export { uploadFile, type UploadHandle } from "./upload";
export { fetchMedia } from "./media";
export { authApi, usersApi, chatsApi, messagesApi, probeHealth, type MessageListQuery } from "./catalogue";
