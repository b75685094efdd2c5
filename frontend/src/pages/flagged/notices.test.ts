import { describe, expect, it } from "vitest";
import type { ExportSummary, VerificationReport } from "../../bridge";
import { TEXT_TABLES } from "../../i18n/languages";
import { exportFolderOf, fileNameOf, flaggedNotices, type NoticeState } from "./notices";

const texts = TEXT_TABLES.en;
const good: VerificationReport = { ok: true, entries: 3, head_hash: "a".repeat(64), broken: null };
const broken: VerificationReport = { ok: false, entries: 1, head_hash: "b".repeat(64), broken: { line: 2, reason: "hash" } };
const none: NoticeState = { exported: null, exportFailed: false, verification: null, unflagFailure: null };

function summary(json: string, csv: string, verification = good): ExportSummary {
  return { json, csv, events: 4, verification };
}

describe("export folder and file names", () => {
  it.each([
    ["C:\\Users\\ana\\Downloads\\quillmar-flagged-events-20261213T101010Z.json", "downloads", "quillmar-flagged-events-20261213T101010Z.json"],
    ["C:\\Users\\ana\\Documents\\quillmar-flagged-events-x-2.json", "documents", "quillmar-flagged-events-x-2.json"],
    ["/home/ana/Documents/q.json", "documents", "q.json"],
    ["/home/ana/downloads/q.json", "downloads", "q.json"],
    ["/home/ana/Téléchargements/q.json", "elsewhere", "q.json"],
    ["q.json", "elsewhere", "q.json"],
  ])("%s", (path, folder, name) => {
    expect(exportFolderOf(path)).toBe(folder);
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("notice area", () => {
  it("names the folder the files were really written to", () => {
    const [downloads] = flaggedNotices({ ...none, exported: summary("C:\\u\\Downloads\\a.json", "C:\\u\\Downloads\\a.csv") }, texts);
    expect(downloads!.text).toMatch(/^Saved 4 flagged events to your Downloads folder: a\.json and a\.csv\. a\.json also holds/);
    const [documents] = flaggedNotices({ ...none, exported: summary("C:\\u\\Documents\\a.json", "C:\\u\\Documents\\a.csv") }, texts);
    expect(documents!.text).toMatch(/^Saved 4 flagged events to your Documents folder: a\.json and a\.csv\./);
    const [other] = flaggedNotices({ ...none, exported: summary("/srv/out/a.json", "/srv/out/a.csv") }, texts);
    expect(other!.text).toMatch(/^Saved 4 flagged events: \/srv\/out\/a\.json and \/srv\/out\/a\.csv\./);
  });

  it("keeps the fixed order and shows a broken chain both for the export and the check", () => {
    const state: NoticeState = {
      exported: summary("/h/Downloads/a.json", "/h/Downloads/a.csv", broken),
      exportFailed: true,
      verification: { report: { ...broken, broken: null } },
      unflagFailure: { kind: "storage", message: "x" },
    };
    const notices = flaggedNotices(state, texts);
    expect(notices.map((n) => n.id)).toEqual(["export-broken", "exported", "export-failed", "verify", "unflag-failed"]);
    expect(notices[0]!.text).toMatch(/^Entry 2 does not match/);
    expect(notices[3]!.text).toMatch(/^Entry \? does not match/);
    expect(notices[4]!.text).toBe(texts.flagged.flagStorageFailed);
  });

  it.each([
    [{ report: good }, "status", "Checked 3 entries. Each one matches the entry before it."],
    [{ report: { ...good, entries: 0 } }, "status", "Checked 0 entries."],
    [{ failed: true as const }, "alert", "Could not check the file."],
  ])("verification %j", (verification, tone, start) => {
    const [notice] = flaggedNotices({ ...none, verification }, texts);
    expect(notice!.tone).toBe(tone);
    expect(notice!.text.startsWith(start)).toBe(true);
  });

  it("an unflag failure of another kind asks to try again", () => {
    const [notice] = flaggedNotices({ ...none, unflagFailure: { kind: "unknown", message: "x" } }, texts);
    expect(notice!.text).toBe(texts.flagged.unflagFailed);
    expect(flaggedNotices(none, texts)).toEqual([]);
  });
});
