import type { ExportSummary, VerificationReport } from "../../bridge";
import type { CommandError } from "../../app/errors";
import { fill, type Texts } from "../../i18n/languages";

/** The file's name: the part after the last `\` or `/`. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1);
}

export type ExportFolder = "downloads" | "documents" | "elsewhere";

/**
 * The folder the host really wrote to, told by the returned path: it falls back from
 * Downloads to Documents, so the message must not always say Downloads. A folder with
 * another name is named by the full paths instead.
 */
export function exportFolderOf(path: string): ExportFolder {
  const parent = path.slice(0, Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")));
  const name = fileNameOf(parent).toLowerCase();
  if (name === "downloads") return "downloads";
  if (name === "documents") return "documents";
  return "elsewhere";
}

export type Verification = { report: VerificationReport } | { failed: true };

export interface NoticeState {
  exported: ExportSummary | null;
  exportFailed: boolean;
  verification: Verification | null;
  unflagFailure: CommandError | null;
}

export interface Notice {
  id: string;
  tone: "alert" | "status";
  text: string;
}

function brokenText(texts: Texts, report: VerificationReport): string {
  return fill(texts.flagged.verifyBroken, report.broken ? String(report.broken.line) : "?");
}

/** The notice area's lines, in their fixed order, each only when its condition holds. */
export function flaggedNotices(state: NoticeState, texts: Texts): Notice[] {
  const out: Notice[] = [];
  const { exported, verification } = state;
  if (exported && !exported.verification.ok) {
    out.push({ id: "export-broken", tone: "alert", text: brokenText(texts, exported.verification) });
  }
  if (exported) {
    const folder = exportFolderOf(exported.json);
    const [json, csv] = folder === "elsewhere" ? [exported.json, exported.csv] : [fileNameOf(exported.json), fileNameOf(exported.csv)];
    const text = folder === "downloads" ? texts.flagged.exported : folder === "documents" ? texts.flagged.exportedDocuments : texts.flagged.exportedElsewhere;
    out.push({ id: "exported", tone: "status", text: fill(text, exported.events, json, csv) });
  }
  if (state.exportFailed) out.push({ id: "export-failed", tone: "alert", text: texts.flagged.exportFailed });
  if (verification) {
    if ("failed" in verification) out.push({ id: "verify", tone: "alert", text: texts.flagged.verifyFailed });
    else if (verification.report.ok) out.push({ id: "verify", tone: "status", text: fill(texts.flagged.verifyOk, verification.report.entries) });
    else out.push({ id: "verify", tone: "alert", text: brokenText(texts, verification.report) });
  }
  if (state.unflagFailure) {
    const text = state.unflagFailure.kind === "storage" ? texts.flagged.flagStorageFailed : texts.flagged.unflagFailed;
    out.push({ id: "unflag-failed", tone: "alert", text });
  }
  return out;
}
