// The default layout of the six data tables and their charts. Its compact JSON text
// is the default of the layout setting.

type DisplayType = "TEXT" | "INTEGER" | "BOOLEAN" | "DATE";

export interface LayoutColumn {
  key: string;
  ordinal: number;
  field: string | null;
  aggregate: "count" | "sum" | "avg" | "min" | "max" | null;
  selectAlias: string;
  displayType: DisplayType;
  filter: unknown;
  limit: number;
  offset: number;
  orderBy: "ASC" | "DESC" | null;
  remWidth: number;
  showColumn: boolean;
}

export interface LayoutChart {
  chartKey: string;
  title: string;
  chartType: string;
  xColumn: string;
  yColumn: string;
  legendColumn: string | null;
  limit: number;
  offset: number;
}

export interface LayoutTable {
  tableName: string;
  displayName: string;
  limit: number;
  offset: number;
  columns: LayoutColumn[];
  charts: LayoutChart[];
}

export interface DataLayout {
  configs: LayoutTable[];
  lastUpdate: string;
}

// alias, field, displayType, orderBy, remWidth, extra
type ColumnRow = [string, string, DisplayType, "ASC" | "DESC" | null, number, Partial<LayoutColumn>?];
type ChartRow = [string, string, string, string, string, (string | null)?];

const TABLES: Array<{ name: string; display: string; countWidth: number; ordinals?: number[]; columns: ColumnRow[]; charts: ChartRow[] }> = [
  {
    name: "EVENT_LOGS",
    display: "Events",
    countWidth: 5,
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Time Created", "time_created", "DATE", "DESC", 10],
      ["Provider Name", "provider_name", "TEXT", null, 18],
      ["Log Name", "log_name", "TEXT", null, 21],
      ["Event Level", "level_display_name", "TEXT", null, 5, { filter: ["Critical", "Error", "Warning"] }],
      ["Event ID", "event_id", "INTEGER", null, 5],
      ["Message", "message", "TEXT", null, 25],
    ],
    charts: [
      ["events_by_level", "Events by Event Level", "bar", "Event Level", "rowcount"],
      ["events_by_provider", "Events by Provider", "horizontal-bar", "Provider Name", "rowcount"],
      ["events_by_log_name", "Events by Log Name", "horizontal-bar", "Log Name", "rowcount"],
    ],
  },
  {
    name: "DEVICE_DRIVERS",
    display: "Drivers",
    countWidth: 20,
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Name", "name", "TEXT", "ASC", 17],
      ["Device Id", "device_id", "TEXT", null, 10],
      ["Pnp Class", "pnp_class", "TEXT", null, 15],
      ["Service", "service", "TEXT", null, 10],
      ["Manufacturer", "manufacturer", "TEXT", null, 10],
      ["Status", "status", "TEXT", null, 8],
      ["Description", "description", "TEXT", null, 15],
    ],
    charts: [
      ["drivers_by_pnp_class", "Drivers by Pnp Class", "horizontal-bar", "pnp_class", "rowcount"],
      ["drivers_by_service", "Drivers by Service", "horizontal-bar", "service", "rowcount"],
      ["drivers_by_manufacturer", "Drivers by Manufacturer", "horizontal-bar", "manufacturer", "rowcount"],
    ],
  },
  {
    name: "SERVICE_INFO",
    display: "Services",
    countWidth: 5,
    ordinals: [0, 1, 2, 3, 4, 6, 7, 8],
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Last Seen", "timestamp", "DATE", "DESC", 10],
      ["Status", "status_code", "INTEGER", null, 5],
      ["Start Type", "start_type", "INTEGER", null, 7],
      ["Display Name", "display_name", "TEXT", null, 15],
      ["Account", "account", "TEXT", null, 15],
      ["Binary Path", "binary_path", "TEXT", null, 30],
    ],
    charts: [
      ["services_by_status_code", "Services by Status Code", "bar", "Status", "rowcount"],
      ["services_by_start_type", "Services by Start Type", "bar", "Start Type", "rowcount"],
      ["services_by_account", "Services by Account", "horizontal-bar", "Account", "rowcount"],
    ],
  },
  {
    name: "STARTUP_APPS",
    display: "Startups",
    countWidth: 5,
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Last Seen", "timestamp", "DATE", "DESC", 10],
      ["Name", "name", "TEXT", null, 15],
      ["Location", "location", "TEXT", null, 10],
      ["User Context", "user_context", "TEXT", null, 10],
      ["Command", "command", "TEXT", null, 20],
      ["Exe Path", "executable_path", "TEXT", null, 20],
      ["Size (Bytes)", "file_size_bytes", "INTEGER", null, 8],
      ["Created", "creation_time", "TEXT", null, 12],
      ["Modified", "last_write_time", "TEXT", null, 12],
      ["Status", "status", "TEXT", null, 8],
    ],
    charts: [
      ["startups_by_user", "Startup Apps by User", "pie", "User Context", "RowCount"],
      ["startups_by_location", "Startup Apps by Location", "horizontal-bar", "Location", "RowCount"],
      ["startups_by_name", "Startup Apps by Name", "list", "Name", "RowCount"],
    ],
  },
  {
    name: "TASK_INFO",
    display: "Tasks",
    countWidth: 5,
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Name", "name", "TEXT", "ASC", 15],
      ["Path", "path", "TEXT", null, 20],
      ["State", "state", "INTEGER", null, 5],
      ["Last Run Time", "last_run_time", "TEXT", null, 15, { limit: 15 }],
      ["Next Run Time", "next_run_time", "TEXT", null, 15, { limit: 15 }],
      ["Enabled", "enabled", "INTEGER", null, 5],
      ["Hidden", "hidden", "INTEGER", null, 5],
      ["Last Task Result", "last_task_result", "TEXT", null, 10],
      ["Timestamp", "timestamp", "DATE", null, 10],
    ],
    charts: [
      ["tasks_by_state", "Tasks by State", "pie", "state", "rowcount"],
      ["tasks_by_enabled", "Tasks by Enabled", "pie", "enabled", "rowcount"],
      ["tasks_by_name", "Tasks by Name", "list", "name", "rowcount"],
    ],
  },
  {
    name: "INSTALLED_SOFTWARE",
    display: "Software",
    countWidth: 5,
    columns: [
      ["Rowid", "rowid", "INTEGER", null, 3],
      ["Name", "display_name", "TEXT", null, 20],
      ["Version", "version", "TEXT", null, 10],
      ["Publisher", "publisher", "TEXT", null, 15],
      ["Last Install Date", "install_date", "TEXT", "DESC", 10],
      ["Location", "install_location", "TEXT", null, 20],
      ["Registry Path", "registry_path", "TEXT", null, 22, { showColumn: false }],
    ],
    charts: [
      ["software_by_publisher", "Top Publishers", "horizontal-bar", "Publisher", "rowcount"],
      ["software_by_install_date", "Installations Over Time", "time-line", "Last Install Date", "rowcount"],
      ["software_list", "Software Inventory", "list", "Name", "Last Install Date", "Last Install Date"],
    ],
  },
];

export function defaultDataLayout(lastUpdate: string): DataLayout {
  return {
    configs: TABLES.map((table) => {
      const columns: LayoutColumn[] = table.columns.map(([alias, field, displayType, orderBy, remWidth, extra], i) => ({
        key: field,
        ordinal: table.ordinals?.[i] ?? i,
        field,
        aggregate: null,
        selectAlias: alias,
        displayType,
        filter: extra?.filter ?? null,
        limit: extra?.limit ?? 25,
        offset: 0,
        orderBy,
        remWidth,
        showColumn: extra?.showColumn ?? true,
      }));
      columns.push({
        key: "rowcount",
        ordinal: table.ordinals?.[columns.length] ?? columns.length,
        field: null,
        aggregate: "count",
        selectAlias: "RowCount",
        displayType: "INTEGER",
        filter: null,
        limit: 25,
        offset: 0,
        orderBy: null,
        remWidth: table.countWidth,
        showColumn: false,
      });
      return {
        tableName: table.name,
        displayName: table.display,
        limit: 25,
        offset: 0,
        columns,
        charts: table.charts.map(([chartKey, title, chartType, xColumn, yColumn, legendColumn]) => ({
          chartKey,
          title,
          chartType,
          xColumn,
          yColumn,
          legendColumn: legendColumn ?? null,
          limit: 8,
          offset: 0,
        })),
      };
    }),
    lastUpdate,
  };
}

/** The text of the default layout, stamped once per page load. */
export const DEFAULT_LAYOUT_TEXT = JSON.stringify(defaultDataLayout(new Date().toISOString()));
