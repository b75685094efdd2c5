import { QueryClient } from "@tanstack/react-query";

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
