import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback } from "react";
import { useEarlyRead } from "../../app/queryClient";
import { invoke } from "../../bridge";

/** The flagged-events view; the explorer's flag buttons read it too. */
export const FLAGGED_KEY = ["flagged"] as const;

const flaggedQuery = { queryKey: FLAGGED_KEY, queryFn: () => invoke("read_flagged") };

export function useFlaggedEvents(enabled = true) {
  // Asked for beside the page's other reads, so the flag buttons know their state when the rows arrive.
  useEarlyRead(flaggedQuery, enabled);
  return useQuery({ ...flaggedQuery, enabled });
}

/** Reads the list again at once, after a flag or unflag succeeded. */
export function useRereadFlagged(): () => Promise<void> {
  const client = useQueryClient();
  return useCallback(() => client.invalidateQueries({ queryKey: FLAGGED_KEY }), [client]);
}
