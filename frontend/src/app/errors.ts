export const COMMAND_ERROR_KINDS = ["storage", "notFound", "io", "window", "update", "tool"] as const;
export type CommandErrorKind = (typeof COMMAND_ERROR_KINDS)[number] | "unknown";

export interface CommandError {
  kind: CommandErrorKind;
  message: string;
}

/** Reduces whatever a rejected command gave to the command error the pages show. */
export function toCommandError(error: unknown): CommandError {
  if (typeof error === "string") return { kind: "unknown", message: error };
  if (error instanceof Error) return { kind: "unknown", message: error.message };
  if (error !== null && typeof error === "object") {
    const { kind, message } = error as { kind?: unknown; message?: unknown };
    if (typeof kind === "string" && typeof message === "string") {
      const known = (COMMAND_ERROR_KINDS as readonly string[]).includes(kind);
      return { kind: known ? (kind as CommandErrorKind) : "unknown", message };
    }
  }
  return { kind: "unknown", message: "unknown error" };
}
