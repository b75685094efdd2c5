// The toolbox catalogue, read once for the whole main window, and starting a tool.
import type { ToolRunResult } from "../../bridge/commands.generated";
import { useQuery } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { toCommandError } from "../../app/errors";
import { invoke } from "../../bridge";
import type { ToolboxItem } from "./toolbox";


interface ToolsContextValue {
  tools: ToolboxItem[];
  loading: boolean;
  error: unknown;
  refresh: () => Promise<unknown>;
  runTool: (toolboxId: string) => Promise<ToolRunResult>;
  runLoading: boolean;
  runResult: ToolRunResult | null;
  runError: string | null;
}

const ToolsContext = createContext<ToolsContextValue | null>(null);
const NO_TOOLS: ToolboxItem[] = [];

export function ToolsProvider({ children }: { children: ReactNode }) {
  const query = useQuery({
    queryKey: ["tools"],
    queryFn: async () => (await invoke("get_all_toolbox_items")) ?? [],
    refetchOnMount: false,
    refetchOnWindowFocus: false,
    retry: 1,
  });
  const [runLoading, setRunLoading] = useState(false);
  const [runResult, setRunResult] = useState<ToolRunResult | null>(null);
  const [runError, setRunError] = useState<string | null>(null);

  const runTool = useCallback(async (toolboxId: string) => {
    setRunError(null);
    setRunResult(null);
    setRunLoading(true);
    try {
      const result = await invoke("run_tool_command", { toolboxId });
      setRunResult(result);
      return result;
    } catch (error) {
      const message = toCommandError(error).message;
      setRunError(message);
      throw new Error(message);
    } finally {
      setRunLoading(false);
    }
  }, []);

  const { refetch } = query;
  const value = useMemo<ToolsContextValue>(
    () => ({
      tools: query.data ?? NO_TOOLS,
      loading: query.isFetching,
      error: query.error,
      refresh: () => refetch(),
      runTool,
      runLoading,
      runResult,
      runError,
    }),
    [query.data, query.isFetching, query.error, refetch, runTool, runLoading, runResult, runError],
  );
  return <ToolsContext.Provider value={value}>{children}</ToolsContext.Provider>;
}

export function useTools(): ToolsContextValue {
  const context = useContext(ToolsContext);
  if (!context) throw new Error("useTools must be used within ToolsProvider");
  return context;
}
