import { useMutation, useQuery } from "@tanstack/react-query";
import { invoke } from "../bridge";
import { useEarlyRead } from "./queryClient";

const adminQuery = { queryKey: ["is-running-as-admin"], queryFn: () => invoke("is_running_as_admin") };

/** Whether the program runs as administrator; asked once and shared by every page. */
export function useIsRunningAsAdmin() {
  useEarlyRead(adminQuery);
  return useQuery({
    ...adminQuery,
    staleTime: Infinity,
    refetchInterval: false,
  });
}

export function useRelaunchAsAdmin() {
  // No handlers of its own: each page reads its pending and failed flags.
  return useMutation({ mutationFn: () => invoke("relaunch_as_admin") });
}
