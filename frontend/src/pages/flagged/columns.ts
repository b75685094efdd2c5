// Exports: flaggedColumns, shownTime, text — the flagged-events grid's columns: each holds the text its cell
// shows (so a column filter matches what is on screen) and sorts by the value's own order, whatever the
// number of rows.
import type { ColumnDef, Row, SortingFn } from "@tanstack/react-table";
import type { EventRecord } from "../../bridge";
import { compareValues, numericReading } from "../../data/queryValues";
import type { Texts } from "../../i18n/languages";
import { formatTimestamp, parseTimestamp, type DisplayFormat } from "../../settings/display";

/** A value as the page shows it: its text, a missing one as empty text. */
export const text = (value: unknown) => (value === null || value === undefined ? "" : String(value));

/** The time as the grid shows it: the display format, else the stored text. */
export const shownTime = (value: unknown, format: DisplayFormat) => formatTimestamp(value, format) ?? text(value);

type Field = keyof EventRecord;

/** Missing values first, then by `key`; equal keys fall back to the text so the order is total. */
function sortBy(field: Field, key: (value: unknown) => number | null): SortingFn<EventRecord> {
  return (a: Row<EventRecord>, b: Row<EventRecord>) => {
    const ka = key(a.original[field]);
    const kb = key(b.original[field]);
    return compareValues(ka, kb) || compareValues(text(a.original[field]), text(b.original[field]));
  };
}

const byNumber = (field: Field) => sortBy(field, numericReading);
const byTime = (field: Field) => sortBy(field, (value) => parseTimestamp(value)?.getTime() ?? null);
const byText = (field: Field): SortingFn<EventRecord> => (a, b) => compareValues(text(a.original[field]), text(b.original[field]));

export function flaggedColumns(t: Texts, format: DisplayFormat): Array<ColumnDef<EventRecord, string>> {
  const column = (id: Field, header: string, shown: (r: EventRecord) => string, sortingFn: SortingFn<EventRecord>): ColumnDef<EventRecord, string> => ({
    id,
    header,
    accessorFn: shown,
    sortingFn,
    filterFn: "includesString",
  });
  return [
    column("event_id", t.flagged.columns.eventId, (r) => text(r.event_id), byNumber("event_id")),
    column("time_created", t.flagged.columns.time, (r) => shownTime(r.time_created, format), byTime("time_created")),
    column("provider_name", t.flagged.columns.provider, (r) => text(r.provider_name), byText("provider_name")),
    column("log_name", t.flagged.columns.log, (r) => text(r.log_name), byText("log_name")),
    column("level_display_name", t.flagged.columns.level, (r) => text(r.level_display_name), byText("level_display_name")),
    column("message", t.flagged.columns.message, (r) => text(r.message), byText("message")),
  ];
}
