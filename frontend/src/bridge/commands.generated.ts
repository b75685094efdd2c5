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

export const APP_VERSION = "3.0.1";
