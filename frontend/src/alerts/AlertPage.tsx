// The alerts window's page: its bar, the list of alert cards and the coverage notice.
import { Bell, BellOff, Check, ChevronDown, ChevronUp, CircleAlert, Copy, Info, Pin, PinOff, Settings, Trash2, TriangleAlert, Zap } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { MascotAskButton } from "../ask/MascotAskButton";
import { DRAG_REGION_ATTRIBUTE, emitTo, invoke } from "../bridge";
import { WindowControls } from "../design/WindowControls";
import { useLanguage, useTranslations } from "../i18n/I18nProvider";
import { toDisplayFormat, formatTimestamp } from "../settings/display";
import { useSettings } from "../settings/SettingsProvider";
import { useAlertData } from "./AlertDataProvider";
import { alertKey, copyText, coverageMessages, duplicatesSuffix, levelOf, type AlertRow } from "./alerts";

const drag = { [DRAG_REGION_ATTRIBUTE]: "true" };
const HOVER_MS = 1000;
const COPIED_MS = 1500;

export function AlertTitleBar({ pinned, onTogglePin }: { pinned: boolean; onTogglePin: () => void }) {
  const t = useTranslations();
  const { showDismissed, toggleShowDismissed, dismissAll } = useAlertData();
  const openSettings = () => {
    emitTo("main", "navigate-to-settings", { page: "appearance", query: "alert" }).then(
      () => invoke("focus_main_window"),
      (error: unknown) => console.error("Could not open the alert settings:", error),
    );
  };
  return (
    <div className="qm-titlebar qm-alert-bar" {...drag}>
      <button
        type="button"
        className={pinned ? "qm-wc-button qm-alert-on" : "qm-wc-button"}
        aria-label={t.alerts.pinWindow}
        title={pinned ? t.alerts.unpinWindow : t.alerts.pinWindow}
        aria-pressed={pinned}
        onClick={onTogglePin}
      >
        {pinned ? <PinOff size={14} /> : <Pin size={14} />}
      </button>
      <button
        type="button"
        className="qm-wc-button"
        aria-label={t.alerts.showDismissed}
        title={showDismissed ? t.alerts.hideDismissed : t.alerts.showDismissed}
        aria-pressed={showDismissed}
        onClick={toggleShowDismissed}
      >
        {showDismissed ? <Bell size={14} /> : <BellOff size={14} />}
      </button>
      <button type="button" className="qm-wc-button" aria-label={t.alerts.alertSettings} title={t.alerts.alertSettings} onClick={openSettings}>
        <Settings size={14} />
      </button>
      <button type="button" className="qm-wc-button" aria-label={t.alerts.dismissAll} title={t.alerts.dismissAll} onClick={dismissAll}>
        <Trash2 size={14} />
      </button>
      <div className="qm-titlebar-spacer" {...drag} />
      <WindowControls />
    </div>
  );
}

function LevelIcon({ level }: { level: string }) {
  if (level === "critical") return <Zap size={12} aria-hidden />;
  if (level === "error") return <CircleAlert size={12} aria-hidden />;
  if (level === "warning") return <TriangleAlert size={12} aria-hidden />;
  return <Info size={12} aria-hidden />;
}

function levelClass(level: string): string {
  if (level === "critical") return "qm-level-critical";
  if (level === "error") return "qm-level-error";
  if (level === "warning") return "qm-level-warning";
  if (level === "information" || level === "verbose") return "qm-level-info";
  return "qm-level-other";
}

function AlertCard({ row }: { row: AlertRow }) {
  const t = useTranslations();
  const language = useLanguage();
  const { settings } = useSettings();
  const { dismissedKeys, showDismissed, toggleDismiss } = useAlertData();
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  const [hovered, setHovered] = useState(false);
  const hoverTimer = useRef<number | undefined>(undefined);
  const copiedTimer = useRef<number | undefined>(undefined);
  useEffect(
    () => () => {
      window.clearTimeout(hoverTimer.current);
      window.clearTimeout(copiedTimer.current);
    },
    [],
  );

  const key = alertKey(row);
  const dismissed = dismissedKeys.has(key);
  const format = useMemo(() => toDisplayFormat(settings, language), [settings, language]);
  const timeText = formatTimestamp(row.latest_time, format) ?? row.latest_time;
  const levelWord = levelOf(row);
  const level = levelWord.toLowerCase();

  const copy = () => {
    void navigator.clipboard.writeText(copyText(row, timeText, t.alerts)).then(() => {
      setCopied(true);
      window.clearTimeout(copiedTimer.current);
      copiedTimer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
    });
  };

  return (
    <article
      className={`qm-alert-card ${levelClass(level)}${dismissed ? " qm-alert-dismissed" : ""}`}
      data-testid="alert-card"
      onPointerEnter={() => {
        window.clearTimeout(hoverTimer.current);
        hoverTimer.current = window.setTimeout(() => setHovered(true), HOVER_MS);
      }}
      onPointerLeave={() => {
        window.clearTimeout(hoverTimer.current);
        setHovered(false);
      }}
    >
      <div className="qm-alert-head">
        <span className="qm-alert-badge">
          <LevelIcon level={level} />
          {levelWord.toUpperCase()} {row.event_id}
          {duplicatesSuffix(row.duplicates, false)}
        </span>
        <span className="qm-titlebar-spacer" />
        <MascotAskButton
          contextKey="ALERT_PAGE"
          isHovered={hovered}
          data={{
            row: {
              duplicates: row.duplicates,
              event_id: row.event_id,
              latest_time: timeText,
              level_display_name: row.level_display_name,
              log_name: row.log_name,
              message: row.message,
            },
            columnDateFormatTags: { latest_time: `${format.dateFormat} ${format.timeFormat}` },
            dateTimePreferences: format,
          }}
        />
        <button type="button" className="qm-wc-button" aria-label={t.alerts.copyAlert} title={t.alerts.copyAlert} onClick={copy}>
          {copied ? <Check size={14} /> : <Copy size={14} />}
        </button>
        {showDismissed || !dismissed ? (
          <button
            type="button"
            className={dismissed ? "qm-wc-button qm-alert-on" : "qm-wc-button"}
            aria-label={dismissed ? t.alerts.undismissAlert : t.alerts.dismissAlert}
            title={dismissed ? t.alerts.undismissAlert : t.alerts.dismissAlert}
            onClick={() => toggleDismiss(key)}
          >
            {dismissed ? <BellOff size={14} /> : <Bell size={14} />}
          </button>
        ) : null}
        <button
          type="button"
          className="qm-wc-button"
          aria-pressed={expanded}
          aria-label={expanded ? t.alerts.collapseMessage : t.alerts.expandMessage}
          title={expanded ? t.alerts.collapseMessage : t.alerts.expandMessage}
          onClick={() => setExpanded((e) => !e)}
        >
          {expanded ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
        </button>
      </div>
      <div className="qm-small">{timeText}</div>
      <div className="qm-small qm-alert-line">
        <strong className="qm-alert-label">{t.alerts.lognameLabel}</strong>
        <span>{row.log_name || t.alerts.systemLogDefault}</span>
      </div>
      <div className="qm-small qm-alert-line">
        <strong className="qm-alert-label">{t.alerts.messageLabel}</strong>
        <span className={expanded ? "qm-alert-message-open" : "qm-alert-message"}>{row.message}</span>
      </div>
    </article>
  );
}

function CoverageNotice() {
  const t = useTranslations();
  const { coverage } = useAlertData();
  const messages = coverageMessages(coverage, t.alerts);
  if (messages.length === 0) return null;
  return (
    <output className="qm-small cvt-muted qm-coverage" data-testid="coverage-notice">
      {messages.map((message) => (
        <p key={message}>{message}</p>
      ))}
    </output>
  );
}

export function AlertList() {
  const t = useTranslations();
  const { query, dismissedKeys, showDismissed, refresh } = useAlertData();
  if (query.isPending) return <output className="qm-alert-empty">{t.alerts.loading}</output>;
  if (query.isError) {
    return (
      <div role="alert" className="qm-alert-empty">
        <p>{t.alerts.error}</p>
        <button type="button" className="cvt-button cvt-button-outline" onClick={refresh}>
          {t.alerts.retry}
        </button>
      </div>
    );
  }
  const rows = (query.data ?? []).filter((row) => showDismissed || !dismissedKeys.has(alertKey(row)));
  return (
    <>
      <CoverageNotice />
      {rows.length === 0 ? (
        <output className="qm-alert-empty" data-testid="alerts-empty">
          <h3>{t.alerts.noAlertsTitle}</h3>
          <p>{t.alerts.noAlertsMessage}</p>
        </output>
      ) : (
        <div role="log" aria-live="polite" aria-label={t.alerts.alertListLabel} className="qm-alert-list">
          {rows.map((row) => (
            <AlertCard key={`${row.id}|${alertKey(row)}`} row={row} />
          ))}
        </div>
      )}
    </>
  );
}
