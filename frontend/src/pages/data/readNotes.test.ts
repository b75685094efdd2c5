import { describe, expect, it } from "vitest";
import type { ReadInfo } from "../../data/queryRead";
import { TEXT_TABLES } from "../../i18n/languages";
import { toDisplayFormat } from "../../settings/display";
import { eventReadNotes } from "./readNotes";

const info = (change: Partial<ReadInfo>): ReadInfo => ({
  count: 1538,
  incompleteChannels: [],
  more: false,
  newest: null,
  oldest: null,
  page: 5000,
  skipped: 0,
  unreadableChannels: [],
  ...change,
});

describe("the Events read notes", () => {
  // Whatever the platform's own format, each page writes the count in its own language.
  it.each([
    ["en", "Showing all 1,538 events in this time window."],
    ["de", "Alle 1.538 Ereignisse in diesem Zeitraum werden angezeigt."],
    ["fr", "Affichage des 1\u202f538 événements de cette période."],
  ] as const)("%s writes the count of all events held as %s", (code, line) => {
    expect(eventReadNotes(info({}), false, TEXT_TABLES[code], toDisplayFormat({}, code), code)).toEqual([line]);
  });

  it("writes the newest events' count in the language too, after the notes on what Windows held back", () => {
    const notes = eventReadNotes(
      info({ count: 5000, more: true, oldest: "2026-03-20T08:00:00", unreadableChannels: ["Security", "Setup"], skipped: 3 }),
      true,
      TEXT_TABLES.de,
      toDisplayFormat({}, "de"),
      "de",
    );
    expect(notes).toHaveLength(4);
    expect(notes[0]).toBe(TEXT_TABLES.de.eventRead.runningAsAdmin);
    expect(notes[1]).toContain("2");
    expect(notes[3]).toMatch(/^Die neuesten 5\.000 Ereignisse/);
    expect(notes[3]).toContain("2026-03-20 08:00");
  });
});
