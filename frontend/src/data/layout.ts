// Exports: layout types (DataLayout, LayoutTable, LayoutColumn, LayoutChart), TABLE_FIELDS, TABLE_NAMES,
// LAYOUT_SETTING, defaultLayout, isReadableLayout, normaliseLayout, loadLayout, migrateColumn, matchField,
// emptyTable, applyLayoutChange — the data layout document: defaults, checks and upgrades (no React).
import { defaultDataLayout, DEFAULT_LAYOUT_TEXT, type DataLayout, type LayoutColumn, type LayoutTable } from "./defaultLayout";
import { displayText } from "./queryValues";

export type { DataLayout, LayoutChart, LayoutColumn, LayoutTable } from "./defaultLayout";
export { DEFAULT_LAYOUT_TEXT } from "./defaultLayout";

export const LAYOUT_SETTING = "SYS_USER_DATA_CONFIG";

export const TABLE_FIELDS: Readonly<Record<string, readonly string[]>> = {
  EVENT_LOGS: ["id", "record_id", "log_name", "provider_name", "level_display_name", "time_created", "event_id", "message"],
  DEVICE_DRIVERS: ["device_id", "status", "pnp_class", "name", "service", "manufacturer", "description", "timestamp"],
  SERVICE_INFO: ["name", "display_name", "status_code", "process_id", "start_type", "account", "binary_path", "timestamp"],
  INSTALLED_SOFTWARE: ["registry_path", "display_name", "version", "publisher", "install_date", "install_location", "uninstall_string", "timestamp"],
  STARTUP_APPS: [
    "name",
    "command",
    "location",
    "user_context",
    "executable_path",
    "status",
    "file_size_bytes",
    "creation_time",
    "last_access_time",
    "last_write_time",
    "timestamp",
  ],
  TASK_INFO: ["path", "name", "state", "last_run_time", "next_run_time", "enabled", "hidden", "last_task_result", "timestamp"],
};

export type TableName = "EVENT_LOGS" | "DEVICE_DRIVERS" | "SERVICE_INFO" | "INSTALLED_SOFTWARE" | "STARTUP_APPS" | "TASK_INFO";
export const TABLE_NAMES = Object.keys(TABLE_FIELDS) as TableName[];

export const AGGREGATES = ["count", "sum", "avg", "min", "max"] as const;
const DISPLAY_TYPES = ["TEXT", "INTEGER", "BOOLEAN", "DATE"];

/** The default layout: the setting's default text, read once. */
export function defaultLayout(): DataLayout {
  return JSON.parse(DEFAULT_LAYOUT_TEXT) as DataLayout;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => v !== null && typeof v === "object" && !Array.isArray(v);

function asObject(value: unknown): Obj | null {
  if (isObject(value)) return value;
  if (typeof value !== "string") return null;
  try {
    const parsed: unknown = JSON.parse(value);
    return isObject(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

/** An object, or JSON text of one, whose `configs` are tables with a text name and list-shaped parts. */
export function isReadableLayout(value: unknown): boolean {
  const doc = asObject(value);
  if (!doc || !Array.isArray(doc.configs)) return false;
  return doc.configs.every(
    (t) =>
      isObject(t) &&
      typeof t.tableName === "string" &&
      (t.columns === undefined || Array.isArray(t.columns)) &&
      (t.charts === undefined || Array.isArray(t.charts)),
  );
}

/** A field name as the table knows it: `rowid`, `event_logs_id` for `id`, else a case-blind match. */
export function matchField(name: string, fields: readonly string[]): string | null {
  const wanted = name.trim().toLowerCase();
  if (wanted === "rowid") return "rowid";
  if (wanted === "event_logs_id") return fields.includes("id") ? "id" : null;
  return fields.find((f) => f.toLowerCase() === wanted) ?? null;
}

const CAST = /^cast\s*\(\s*(.*?)\s+as\s+\w+\s*\)$/is;
const CALL = /^(\w+)\s*\(\s*(.*?)\s*\)$/s;

function readCalcColumn(calc: string, fields: readonly string[]): { field: string | null; aggregate: LayoutColumn["aggregate"] } | null {
  let text = calc.trim();
  const cast = CAST.exec(text);
  if (cast) text = cast[1]!.trim();
  const call = CALL.exec(text);
  if (call) {
    const name = call[1]!.toLowerCase();
    if (!(AGGREGATES as readonly string[]).includes(name)) return null;
    const aggregate = name as NonNullable<LayoutColumn["aggregate"]>;
    const arg = call[2]!;
    if (arg === "*" || /^\d+$/.test(arg)) return aggregate === "count" ? { field: null, aggregate } : null;
    const field = matchField(arg, fields);
    return field === null ? null : { field, aggregate };
  }
  if (/^\w+$/.test(text)) {
    const field = matchField(text, fields);
    return field === null ? null : { field, aggregate: null };
  }
  return null;
}

function convertOldFilters(filters: unknown[]): unknown {
  const conditions = filters
    .filter((f): f is Obj => isObject(f) && "operator" in f && "value" in f)
    .map((f) => {
      let op = String(f.operator);
      let value = f.value;
      if (op === "LIKE" || op === "NOT LIKE") {
        op = op === "LIKE" ? "contains" : "not contains";
        if (typeof value === "string") value = value.replace(/^%+/, "").replace(/%+$/, "");
      }
      return { op, value };
    });
  if (conditions.length === 1 && conditions[0]!.op === "not contains") return "!" + displayText(conditions[0]!.value);
  const list: unknown[] = [];
  for (const c of conditions) {
    if (c.op === "=" && c.value !== null && c.value !== undefined) list.push(displayText(c.value));
    else if (c.op === "contains" && c.value !== null && c.value !== undefined && String(c.value) !== "")
      list.push({ op: "contains", value: String(c.value) });
  }
  return list.length === 0 ? null : list;
}

/** Brings one stored column up to date; null when it cannot be kept. */
export function migrateColumn(raw: unknown, fields: readonly string[]): LayoutColumn | null {
  if (!isObject(raw)) return null;
  let field: string | null;
  let aggregate: LayoutColumn["aggregate"];
  if ("aggregate" in raw && "field" in raw) {
    aggregate = (AGGREGATES as readonly unknown[]).includes(raw.aggregate) ? (raw.aggregate as LayoutColumn["aggregate"]) : null;
    field = typeof raw.field === "string" ? matchField(raw.field, fields) : null;
    if (field === null && aggregate !== "count") return null;
  } else if (typeof raw.calcColumn === "string") {
    const read = readCalcColumn(raw.calcColumn, fields);
    if (!read) return null;
    ({ field, aggregate } = read);
  } else {
    return null;
  }
  const type = raw.displayType ?? raw.castType;
  const displayType = (DISPLAY_TYPES.includes(type as string) ? type : "TEXT") as LayoutColumn["displayType"];
  let filter: unknown = null;
  if ("filter" in raw) filter = raw.filter ?? null;
  else if (Array.isArray(raw.filters)) filter = convertOldFilters(raw.filters);
  if (aggregate !== null) filter = null;
  const { calcColumn: _c, castType: _t, filters: _f, ...rest } = raw;
  return { ...(rest as unknown as LayoutColumn), field, aggregate, displayType, filter };
}

function normaliseUnsafe(stored: unknown): DataLayout {
  const fallback = defaultLayout();
  const doc = asObject(stored);
  if (!doc) return fallback;
  const time = typeof doc.lastUpdate === "string" || typeof doc.lastUpdate === "number" ? new Date(doc.lastUpdate) : null;
  const lastUpdate = time && !Number.isNaN(time.getTime()) ? time.toISOString() : fallback.lastUpdate;
  const configs = Array.isArray(doc.configs) ? (doc.configs as LayoutTable[]) : fallback.configs;
  return {
    ...(doc as unknown as DataLayout),
    lastUpdate,
    configs: configs.map((table) => {
      const charts = Array.isArray(table.charts)
        ? table.charts.map((c) =>
            c.chartKey === "software_by_install_date" && c.chartType === "bar" ? { ...c, chartType: "time-line" } : c,
          )
        : [];
      const fields = TABLE_FIELDS[table.tableName];
      const stored = Array.isArray(table.columns) ? table.columns : [];
      const columns = fields ? stored.map((c) => migrateColumn(c, fields)).filter((c): c is LayoutColumn => c !== null) : stored;
      return { ...table, columns, charts };
    }),
  };
}

/** The layout the pages work on; anything that cannot be read gives the default. */
export function normaliseLayout(stored: unknown): DataLayout {
  if (stored === null || stored === undefined) return defaultLayout();
  try {
    return normaliseUnsafe(stored);
  } catch {
    return defaultLayout();
  }
}

export type LoadResult = { kind: "readable"; layout: DataLayout } | { kind: "unreadable" } | { kind: "missing" };

/** Reads the stored setting value at start-up; row windows are reset to 25 from 0. */
export function loadLayout(value: string | null): LoadResult {
  if (value === null) return { kind: "missing" };
  if (!isReadableLayout(value)) return { kind: "unreadable" };
  const layout = normaliseLayout(value);
  for (const table of layout.configs) {
    if (!Array.isArray(table.columns)) continue;
    table.limit = 25;
    table.offset = 0;
    for (const column of table.columns) {
      column.limit = 25;
      column.offset = 0;
    }
  }
  return { kind: "readable", layout };
}

/** A table the default lacks starts out empty. */
export function emptyTable(tableName: string): LayoutTable {
  return { tableName, displayName: tableName, limit: 100, offset: 0, columns: [], charts: [] };
}

/** Finds a table by name, adding the default's copy (or an empty one) when it is missing. */
export function ensureTable(layout: DataLayout, tableName: string): LayoutTable {
  let table = layout.configs.find((t) => t.tableName === tableName);
  if (!table) {
    table = defaultDataLayout(layout.lastUpdate).configs.find((t) => t.tableName === tableName) ?? emptyTable(tableName);
    layout.configs.push(table);
  }
  return table;
}

/** The one step of every change: copy, stamp, apply. */
export function applyLayoutChange(current: DataLayout, change: (draft: DataLayout) => void, now: Date = new Date()): DataLayout {
  const draft = structuredClone(current);
  draft.lastUpdate = now.toISOString();
  change(draft);
  return draft;
}

export { defaultDataLayout };
