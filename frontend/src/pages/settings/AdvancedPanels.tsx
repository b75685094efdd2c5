import { useId, useState } from "react";
import { invoke, type DeleteOutcome } from "../../bridge";
import { BUG_REPORT_URL } from "../../app/links";
import { useTranslations } from "../../i18n/I18nProvider";
import { AccountPanel } from "../../account/AccountPanel";
import { DisplaySyncPanel, TeamSitePanel } from "../../account/SyncPanels";

function BugReportSection() {
  const t = useTranslations();
  return (
    <section className="cvt-card qm-panel" aria-labelledby="bug-report-title">
      <h3 id="bug-report-title">{t.bugReport.title}</h3>
      <p className="cvt-muted">{t.bugReport.intro}</p>
      <button
        type="button"
        className="cvt-button cvt-button-outline"
        onClick={() => {
          invoke("open_external", { url: BUG_REPORT_URL }).catch((error: unknown) => console.error("Failed to open link:", error));
        }}
      >
        {t.bugReport.open}
      </button>
    </section>
  );
}

export function LogFolderSection() {
  const t = useTranslations();
  const [failed, setFailed] = useState(false);
  return (
    <section className="cvt-card qm-panel" aria-labelledby="log-folder-title">
      <h3 id="log-folder-title">{t.logFolder.title}</h3>
      <p className="cvt-muted">{t.logFolder.body}</p>
      <button
        type="button"
        className="cvt-button cvt-button-outline"
        onClick={() => {
          setFailed(false);
          invoke("open_log_folder").catch(() => setFailed(true));
        }}
      >
        {t.logFolder.open}
      </button>
      {failed ? (
        <p role="alert" className="cvt-alert-text qm-small">
          {t.logFolder.failed}
        </p>
      ) : null}
    </section>
  );
}

function DeleteDataSection() {
  const t = useTranslations();
  const fieldId = useId();
  const [open, setOpen] = useState(false);
  const [word, setWord] = useState("");
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);
  const [result, setResult] = useState<DeleteOutcome[] | null>(null);

  const confirm = async () => {
    setRunning(true);
    setFailed(false);
    try {
      const answer = await invoke("delete_my_data", { confirm: word });
      setOpen(false);
      setWord("");
      setResult(Array.isArray(answer) ? answer : []);
    } catch {
      setFailed(true);
    } finally {
      setRunning(false);
    }
  };

  const folders = t.deleteData.folders as Record<string, string | undefined>;
  const outcomes = t.deleteData.outcomes as Record<string, string | undefined>;
  return (
    <section className="cvt-card qm-panel" aria-labelledby="delete-data-title">
      <h3 id="delete-data-title">{t.deleteData.title}</h3>
      <p className="cvt-muted">{t.deleteData.body}</p>
      {!open ? (
        <button type="button" className="cvt-button cvt-button-destructive" onClick={() => setOpen(true)}>
          {t.deleteData.start}
        </button>
      ) : (
        <fieldset className="qm-delete-group">
          <legend>{t.deleteData.confirmTitle}</legend>
          <ul>
            <li>{t.deleteData.listData}</li>
            <li>{t.deleteData.listSignIn}</li>
            <li>{t.deleteData.listLog}</li>
          </ul>
          <p className="cvt-muted">{t.deleteData.keeps}</p>
          <label htmlFor={fieldId}>{t.deleteData.typeLabel}</label>
          <input id={fieldId} className="cvt-input" autoComplete="off" spellCheck={false} value={word} onChange={(e) => setWord(e.target.value)} />
          <div className="qm-row">
            <button type="button" className="cvt-button cvt-button-destructive" disabled={word !== "DELETE" || running} onClick={() => void confirm()}>
              {t.deleteData.confirm}
            </button>
            <button
              type="button"
              className="cvt-button cvt-button-outline"
              disabled={running}
              onClick={() => {
                setOpen(false);
                setWord("");
              }}
            >
              {t.deleteData.cancel}
            </button>
          </div>
        </fieldset>
      )}
      {failed ? (
        <p role="alert" className="cvt-alert-text qm-small">
          {t.deleteData.failed}
        </p>
      ) : null}
      {result ? (
        <div role="status">
          <h4>{t.deleteData.outcomeTitle}</h4>
          <ul>
            {result.map((r, i) => (
              <li key={i}>
                {folders[r.folder] ?? r.folder}: {outcomes[r.outcome] ?? r.outcome}
              </li>
            ))}
          </ul>
          <p>{t.deleteData.afterwards}</p>
        </div>
      ) : null}
    </section>
  );
}

/** The advanced page's own panels, shown while the filter is empty. */
export function AdvancedPanels() {
  return (
    <div className="qm-panels">
      <AccountPanel />
      <BugReportSection />
      <LogFolderSection />
      <DeleteDataSection />
      <DisplaySyncPanel />
      <TeamSitePanel />
    </div>
  );
}
