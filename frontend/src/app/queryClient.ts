import { QueryClient, useQueryClient, type QueryKey } from "@tanstack/react-query";

/** One cache per window, with the page's defaults for every query. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        gcTime: 30_000,
        staleTime: 5_000,
        refetchInterval: 30_000,
        refetchIntervalInBackground: false,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
        refetchOnReconnect: false,
        retry: 1,
      },
    },
  });
}

/**
 * Starts a view's first read while its page is still being drawn, rather than once it has been put on
 * screen; a read the cache already holds or has under way is left alone. Give it the view's own key and
 * function: the view then takes over the read under way.
 */
export function useEarlyRead(options: { queryKey: QueryKey; queryFn: () => Promise<unknown> }, enabled = true): void {
  const client = useQueryClient();
  if (enabled && !client.getQueryState(options.queryKey)) client.query(options).catch(() => {});
}
