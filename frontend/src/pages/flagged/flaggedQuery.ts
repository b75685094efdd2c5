import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { invoke } from "../../bridge";

/** The flagged-events view; the explorer's flag buttons read it too. */
export const FLAGGED_KEY = ["flagged"] as const;

export function useFlaggedEvents(enabled = true) {
  return useQuery({ queryKey: FLAGGED_KEY, queryFn: () => invoke("read_flagged"), enabled });
}

/** Reads the list again at once, after a flag or unflag succeeded. */
export function useRereadFlagged(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ queryKey: FLAGGED_KEY }), [client]);
}
