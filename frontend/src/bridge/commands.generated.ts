// Generated from config/quillmar.json by config/generate.py; do not edit.

export const COMMANDS = [
  "read_events",
  "list_event_channels",
  "get_alert_data",
  "get_alert_coverage",
  "read_inventory",
  "read_settings",
  "write_settings",
  "read_flagged",
  "flag_event",
  "unflag_event",
  "verify_evidence",
  "export_evidence",
  "delete_my_data",
  "get_startup_page",
  "set_snap_overlay",
  "is_updater_enabled",
  "focus_alert_window",
  "focus_main_window",
  "set_always_on_top",
  "is_always_on_top",
  "exit_app",
  "check_for_updates",
  "apply_update",
  "relaunch_as_admin",
  "is_running_as_admin",
  "is_running_as_different_account",
  "open_log_folder",
  "open_external",
  "sign_in",
  "sign_out",
  "cancel_sign_in",
  "get_auth_state",
  "get_team_site_status",
  "set_team_site_confirmed",
  "push_inventory",
  "read_display_settings",
  "get_display_sync_status",
  "enable_display_sync",
  "disable_display_sync",
  "run_tool_command",
  "get_all_toolbox_items",
  "get_remote_search_endpoints",
] as const;
export type CommandName = (typeof COMMANDS)[number];

export const FRAMEWORK_OPERATIONS = [
  "event.listen",
  "event.unlisten",
  "event.emit",
  "event.emitTo",
  "app.version",
  "window.close",
  "window.minimize",
  "window.show",
  "window.setFocus",
  "window.setPosition",
  "window.toggleMaximize",
  "window.internalToggleMaximize",
  "window.isMaximized",
  "window.outerSize",
  "window.currentMonitor",
  "window.primaryMonitor",
  "window.startDragging",
  "window.startResizeDragging",
] as const;
export type FrameworkOperation = (typeof FRAMEWORK_OPERATIONS)[number];

export const EVENTS = [
  "alerts-changed",
  "alert-window-respawn",
  "navigate-to-page",
  "snap-overlay-state",
  "settings-updated",
  "navigate-to-settings",
] as const;
export type EventName = (typeof EVENTS)[number];

export const WINDOW_LABELS = [
  "main",
  "utility-alert",
] as const;
export type WindowLabel = (typeof WINDOW_LABELS)[number];

/** What each window may call; the host refuses everything else. */
export const ALLOWED: Record<WindowLabel, readonly (CommandName | FrameworkOperation)[]> = {
  "main": ["read_events", "list_event_channels", "get_alert_data", "get_alert_coverage", "read_inventory", "read_settings", "write_settings", "read_flagged", "flag_event", "unflag_event", "verify_evidence", "export_evidence", "delete_my_data", "get_startup_page", "set_snap_overlay", "is_updater_enabled", "focus_alert_window", "focus_main_window", "set_always_on_top", "is_always_on_top", "exit_app", "check_for_updates", "apply_update", "relaunch_as_admin", "is_running_as_admin", "is_running_as_different_account", "open_log_folder", "open_external", "sign_in", "sign_out", "cancel_sign_in", "get_auth_state", "get_team_site_status", "set_team_site_confirmed", "push_inventory", "read_display_settings", "get_display_sync_status", "enable_display_sync", "disable_display_sync", "run_tool_command", "get_all_toolbox_items", "get_remote_search_endpoints", "event.listen", "event.unlisten", "event.emit", "app.version", "window.close", "window.minimize", "window.show", "window.setFocus", "window.setPosition", "window.toggleMaximize", "window.internalToggleMaximize", "window.isMaximized", "window.outerSize", "window.currentMonitor", "window.primaryMonitor", "window.startDragging", "window.startResizeDragging"],
  "utility-alert": ["get_alert_data", "get_alert_coverage", "read_settings", "set_snap_overlay", "focus_main_window", "set_always_on_top", "is_always_on_top", "open_external", "event.listen", "event.unlisten", "event.emitTo", "window.close", "window.minimize", "window.show", "window.setFocus", "window.setPosition", "window.toggleMaximize", "window.internalToggleMaximize", "window.outerSize", "window.currentMonitor", "window.primaryMonitor", "window.startDragging", "window.startResizeDragging"],
};

// What the host answers to each command, so pages read answers without casting.
// Type aliases, not interfaces, so a record also fits a page's own open record type.
export type Cursor = {
  positions: Record<string, number>;
};

export type EventQuery = {
  channels: string[] | null;
  levels: number[] | null;
  event_ids: Array<[number, number]> | null;
  before: Cursor | null;
  hide_noise: boolean;
};

export type EventRecord = {
  v: number;
  id: string;
  record_id: string;
  log_name: string;
  source_channel: string;
  computer: string;
  provider_name: string;
  level_display_name: string;
  time_created: string;
  event_id: number;
  message: string;
};

export type EventPage = {
  records: EventRecord[];
  unreadable_channels: string[];
  incomplete_channels: string[];
  more: boolean;
  skipped: number;
  next: Cursor | null;
  page: number;
};

export type AlertRow = {
  id: string;
  event_id: string;
  level_display_name: string;
  latest_time: string;
  earliest_time: string;
  log_name: string;
  message: string;
  duplicates: string;
};

export type AlertCoverage = {
  checked: boolean;
  channels_listed: boolean;
  watching: number;
  denied: string[];
  failing: string[];
  unsupported: string[];
};

export type InventoryPage = {
  rows: Array<Record<string, string | number | boolean | null>>;
  skipped: number;
};

export type BrokenLine = {
  line: number;
  reason: string;
};

export type VerificationReport = {
  ok: boolean;
  entries: number;
  head_hash: string;
  broken: BrokenLine | null;
};

export type ExportSummary = {
  json: string;
  csv: string;
  events: number;
  verification: VerificationReport;
};

export type DeleteOutcome = {
  folder: string;
  outcome: "removed" | "absent" | "failed";
};

export type ToolRunResult = {
  stdout: string;
  stderr: string;
  exit_code: number | null;
};

export type ToolboxItem = {
  id: string;
  title: string;
  category: string;
  description: string;
  type_: string;
  command: string;
  hidden: number | boolean;
};

export type Account = {
  name: string | null;
  email: string | null;
};

export type AuthState = {
  configured: boolean;
  elevated: boolean;
  account: Account | null;
};

export type DisplaySyncStatus = {
  standing: string;
  outcome: string | null;
};

export type DisplaySettingsRead = {
  state: string;
  values: string | null;
};

export type TeamSiteStatus = {
  confirmed: boolean;
  standing: string;
};

export type PushResult = {
  state: string;
  written: number;
  tooLarge: string[];
};

export interface CommandAnswers {
  read_events: EventPage;
  list_event_channels: string[];
  get_alert_data: AlertRow[];
  get_alert_coverage: AlertCoverage;
  read_inventory: InventoryPage;
  read_settings: string | null;
  write_settings: null;
  read_flagged: EventRecord[];
  flag_event: boolean;
  unflag_event: boolean;
  verify_evidence: VerificationReport;
  export_evidence: ExportSummary;
  delete_my_data: DeleteOutcome[];
  get_startup_page: unknown;
  set_snap_overlay: null;
  is_updater_enabled: unknown;
  focus_alert_window: null;
  focus_main_window: null;
  set_always_on_top: null;
  is_always_on_top: boolean;
  exit_app: null;
  check_for_updates: unknown;
  apply_update: unknown;
  relaunch_as_admin: boolean;
  is_running_as_admin: boolean;
  is_running_as_different_account: unknown;
  open_log_folder: null;
  open_external: null;
  sign_in: AuthState;
  sign_out: AuthState;
  cancel_sign_in: AuthState;
  get_auth_state: AuthState;
  get_team_site_status: TeamSiteStatus;
  set_team_site_confirmed: TeamSiteStatus;
  push_inventory: PushResult;
  read_display_settings: DisplaySettingsRead;
  get_display_sync_status: DisplaySyncStatus;
  enable_display_sync: DisplaySyncStatus;
  disable_display_sync: DisplaySyncStatus;
  run_tool_command: ToolRunResult;
  get_all_toolbox_items: ToolboxItem[];
  get_remote_search_endpoints: unknown;
}

export const APP_VERSION = "3.0.1";
