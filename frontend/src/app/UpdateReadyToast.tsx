import { useEffect, useState } from "react";
import { invoke, subscribe } from "../bridge";
import { useTranslations } from "../i18n/I18nProvider";
import { isUpdaterEnabled } from "./updates";

/** Shown on `update-ready` while the updater is enabled (it never is in this program). */
export function UpdateReadyToast() {
  const t = useTranslations();
  const [enabled, setEnabled] = useState(false);
  const [ready, setReady] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let gone = false;
    void isUpdaterEnabled().then((on) => !gone && setEnabled(on));
    const off = subscribe<unknown>("update-ready", (payload) => setReady(typeof payload === "string" ? payload : ""));
    return () => {
      gone = true;
      off();
    };
  }, []);
  if (!enabled || ready === null) return null;
  return (
    <div role="status" className="cvt-card qm-toast">
      <strong>{t.update.readyTitle}</strong>
      <p>{t.update.readyBody}</p>
      {ready ? <p className="cvt-muted">{ready}</p> : null}
      {failed ? <p role="alert" className="cvt-alert-text">{t.update.applyFailed}</p> : null}
      <div className="qm-row qm-end">
        <button type="button" className="cvt-button cvt-button-outline" onClick={() => setReady(null)}>
          {t.update.later}
        </button>
        <button type="button" className="cvt-button" onClick={() => invoke("apply_update").catch(() => setFailed(true))}>
          {t.update.restartNow}
        </button>
      </div>
    </div>
  );
}
