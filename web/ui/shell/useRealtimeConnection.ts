import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { startRealtime } from "../../core/realtime";

/** Keeps the realtime connection open while the calling view is shown; closes it when it goes. */
export function useRealtimeConnection(): void {
  const queryClient = useQueryClient();
  useEffect(() => startRealtime(queryClient), [queryClient]);
}
