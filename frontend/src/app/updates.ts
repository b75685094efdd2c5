import { useEffect, useState } from "react";
import { invoke, subscribe } from "../bridge";
import type { Texts } from "../i18n/languages";

let updaterEnabled: Promise<boolean> | null = null;

/** Asked at most once per page load; a failure answers false and lets the next caller ask again. */
export function isUpdaterEnabled(): Promise<boolean> {
  if (!updaterEnabled) {
    updaterEnabled = invoke("is_updater_enabled").then(
      (answer) => answer === true,
      () => {
        updaterEnabled = null;
        return false;
      },
    );
  }
  return updaterEnabled;
}

export type UpdateState =
  | { word: "idle" }
  | { word: "checking" }
  | { word: "available" }
  | { word: "downloading"; percent: number }
  | { word: "applying" }
  | { word: "restarting" }
  | { word: "upToDate" }
  | { word: "error"; errorKind: "offline" | "signature" | "install" | "unknown" };

export function errorKindOf(payload: unknown): "offline" | "signature" | "install" | "unknown" {
  const text = typeof payload === "string" ? payload.trim() : "";
  if (text === "offline" || text === "signature" || text === "install") return text;
  if (typeof payload === "string" && payload.toLowerCase().includes("signature")) return "signature";
  return "unknown";
}

const STATUS_WORDS: Record<string, UpdateState["word"]> = {
  idle: "idle",
  checking: "checking",
  available: "available",
  downloading: "downloading",
  applying: "applying",
  installing: "applying",
  restarting: "restarting",
  upToDate: "upToDate",
  "up-to-date": "upToDate",
  error: "error",
};

export function updateStateText(state: UpdateState, enabled: boolean, t: Texts): string {
  const m = t.nav.menu;
  switch (state.word) {
    case "idle":
      return enabled ? `(${m.updateIdle})` : "";
    case "checking":
      return `(${m.updateChecking})`;
    case "available":
      return `(${m.updateAvailable})`;
    case "downloading":
      return `(${m.updateDownloading} ${state.percent}%)`;
    case "applying":
      return `(${m.updateApplying})`;
    case "restarting":
      return `(${m.updateRestarting})`;
    case "upToDate":
      return `(${m.updateUpToDate})`;
    case "error":
      return `(${m.updateError})`;
  }
}

export function updateErrorText(kind: "offline" | "signature" | "install" | "unknown", t: Texts): string {
  return { offline: t.update.errorOffline, signature: t.update.errorSignature, install: t.update.errorInstall, unknown: t.update.errorUnknown }[kind];
}

/** Follows the update events (the host never sends them; the menu stays ready should it). */
export function useUpdateState(): [UpdateState, (s: UpdateState) => void] {
  const [state, setState] = useState<UpdateState>({ word: "idle" });
  useEffect(() => {
    const offs = [
      subscribe<unknown>("update-status", (payload) => {
        const word = typeof payload === "string" ? STATUS_WORDS[payload] : undefined;
        if (word === "error") setState({ word: "error", errorKind: "unknown" });
        else if (word === "downloading") setState({ word: "downloading", percent: 0 });
        else if (word) setState({ word } as UpdateState);
      }),
      subscribe<unknown>("update-progress", (payload) => {
        const n = typeof payload === "number" ? payload : Number(payload);
        const percent = Number.isFinite(n) ? Math.round(n <= 1 ? n * 100 : n) : 0;
        setState({ word: "downloading", percent });
      }),
      subscribe<unknown>("update-available", () => setState({ word: "available" })),
      subscribe<unknown>("update-error", (payload) => setState({ word: "error", errorKind: errorKindOf(payload) })),
    ];
    return () => offs.forEach((off) => off());
  }, []);
  return [state, setState];
}
