// Exports: eventReadNotes — the lines under the chart strip that say what the Events read holds and what
// Windows could not give.
import type { ReadInfo } from "../../data/queryRead";
import { fill, type Texts } from "../../i18n/languages";
import { formatTimestamp, type DisplayFormat } from "../../settings/display";

/** The read notes of the Events page, in order; counts are written in the page's language. */
export function eventReadNotes(info: ReadInfo | undefined, isAdmin: boolean, t: Texts, format: DisplayFormat, language: string): string[] {
  const notes: string[] = [];
  if (isAdmin) notes.push(t.eventRead.runningAsAdmin);
  if (!info) return notes;
  const unreadable = info.unreadableChannels;
  if (unreadable.length > 0) notes.push(fill(unreadable.includes("Security") ? t.eventRead.unreadableSecurity : t.eventRead.unreadable, unreadable.length));
  if (info.incompleteChannels.length > 0) notes.push(fill(t.eventRead.incomplete, info.incompleteChannels.length));
  if (info.skipped > 0) notes.push(fill(t.eventRead.skipped, info.skipped));
  const count = info.count.toLocaleString(language);
  if (info.more && info.oldest) notes.push(fill(t.eventRead.loaded, count, formatTimestamp(info.oldest, format) ?? info.oldest));
  else if (!info.more && info.count > 0) notes.push(fill(t.eventRead.allLoaded, count));
  return notes;
}
