// Query engine speed over realistic volumes: run with `npx vitest bench --run`.
import { bench, describe } from "vitest";
import { defaultLayout, TABLE_FIELDS } from "./layout";
import { runLayoutQuery, type QueryColumn } from "./queryEngine";

const LEVELS = ["Critical", "Error", "Warning", "Information", "Verbose"];
const PROVIDERS = Array.from({ length: 60 }, (_, i) => `Microsoft-Windows-Provider-${i}`);

const events = Array.from({ length: 15_000 }, (_, i) => ({
  v: 1,
  id: `0123456789abcdef0123456789abcdef:System:${100_000 - i}`,
  record_id: String(100_000 - i),
  log_name: i % 3 === 0 ? "Application" : "System",
  source_channel: "System",
  computer: "PC",
  provider_name: PROVIDERS[(i * 7) % PROVIDERS.length],
  level_display_name: LEVELS[i % 7 === 0 ? 0 : i % 5],
  time_created: new Date(Date.UTC(2026, 2, 25) - i * 37_000).toISOString(),
  event_id: (i * 13) % 9000,
  message: `The operation completed with status ${i}.`,
}));

const services = Array.from({ length: 191 }, (_, i) => ({
  name: `svc${i}`,
  display_name: `Service ${i}`,
  status_code: i % 4 === 0 ? 1 : 4,
  process_id: i * 4,
  start_type: i % 5,
  account: i % 3 === 0 ? "LocalSystem" : "NT AUTHORITY\\LocalService",
  binary_path: `C:\\Windows\\system32\\svchost.exe -k group${i % 9}`,
  timestamp: "2026-03-25T10:00:00+01:00",
}));

const layout = defaultLayout();
const columnsOf = (table: string) => layout.configs.find((t) => t.tableName === table)!.columns;
const plain = (selectAlias: string, field: string): QueryColumn => ({ selectAlias, field, aggregate: null, displayType: "TEXT", filter: null, orderBy: null });

describe("query engine", () => {
  bench("15,000 events grouped by level and provider", () => {
    runLayoutQuery(events, TABLE_FIELDS.EVENT_LOGS!, {
      columns: [plain("Level", "level_display_name"), plain("Provider", "provider_name"), { ...plain("N", "id"), field: null, aggregate: "count", orderBy: "DESC" }],
      limit: -1,
      offset: 0,
    });
  });

  bench("15,000 events through the default Events grid (level filter, newest first)", () => {
    runLayoutQuery(events, TABLE_FIELDS.EVENT_LOGS!, {
      columns: [...columnsOf("EVENT_LOGS"), { ...plain("__id", "id") }],
      limit: -1,
      offset: 0,
    });
  });

  bench("191 services through the default Services grid", () => {
    runLayoutQuery(services, TABLE_FIELDS.SERVICE_INFO!, { columns: columnsOf("SERVICE_INFO"), limit: -1, offset: 0 });
  });
});
