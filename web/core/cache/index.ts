export { createQueryClient } from "./queryClient";
export { queryKeys } from "./keys";
export { compareChats, markChatRead, upsertChat } from "./chatOps";
export { refetchFailed } from "./retryFailed";
export {
  flattenMessagePages,
  updateMessageList,
  replaceMessage,
  makePendingMessage,
  insertPendingMessage,
  settlePendingMessage,
  dropPendingMessage,
  isPendingMessage,
  PENDING_SEQ,
  type MessagePages,
  type MessageView,
  type OutgoingMessage,
} from "./messageOps";
export * from "./queries";
