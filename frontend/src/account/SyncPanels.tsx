import { useEffect, useState } from "react";
import { invoke, type PushResult } from "../bridge";
import { useTranslations } from "../i18n/I18nProvider";
import { signedInWho, useAuth } from "./AuthProvider";
import { toTeamSiteStatus, type TeamSiteStatus } from "./displaySync";
import { useDisplaySync } from "./DisplaySyncProvider";

const READ_LINES = ["error", "needsApprover", "noMap", "offline", "signInAgain"] as const;
const OUTCOME_LINES = ["notGranted", "otherAccount", "timedOut"] as const;
const PUSH_LINES = ["done", "error", "needsSwitchOn", "noAccess", "noMap", "notEnabled", "offline", "signInAgain", "tooLarge"] as const;

const has = <T extends string>(list: readonly T[], word: string | null | undefined): word is T =>
  typeof word === "string" && (list as readonly string[]).includes(word);

export function DisplaySyncPanel() {
  const t = useTranslations();
  const { status, pending, readState, tessaryHref, enable, disable } = useDisplaySync();
  if (!status || (status.standing !== "available" && status.standing !== "on")) return null;
  const on = status.standing === "on";
  return (
    <section className="cvt-card qm-panel" aria-labelledby="display-sync-title" data-testid="display-sync-panel">
      <h3 id="display-sync-title">{t.displaySync.title}</h3>
      <p className="cvt-muted">{t.displaySync.intro}</p>
      {on ? (
        <>
          <p>{t.displaySync.onNote}</p>
          <div className="qm-row">
            {tessaryHref ? (
              <button
                type="button"
                className="cvt-button cvt-button-outline"
                onClick={() => {
                  invoke("open_external", { url: tessaryHref }).catch((error: unknown) => console.error("Failed to open link:", error));
                }}
              >
                {t.displaySync.changeInTessary}
              </button>
            ) : null}
            <button type="button" className="cvt-button cvt-button-outline" disabled={pending} onClick={disable}>
              {t.displaySync.switchOff}
            </button>
          </div>
          {has(READ_LINES, readState) ? <output className="qm-small">{t.displaySync[readState]}</output> : null}
        </>
      ) : (
        <>
          <div className="qm-row">
            <button type="button" className="cvt-button" disabled={pending} onClick={enable}>
              {t.displaySync.switchOn}
            </button>
            {pending ? <output className="qm-small">{t.displaySync.switchingOn}</output> : null}
          </div>
          {status.outcome !== null ? (
            <p role="alert" className="cvt-alert-text qm-small">
              {has(OUTCOME_LINES, status.outcome) ? t.displaySync[status.outcome] : t.displaySync.switchFailed}
            </p>
          ) : null}
        </>
      )}
    </section>
  );
}

export function TeamSitePanel() {
  const t = useTranslations();
  const [status, setStatus] = useState<TeamSiteStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [result, setResult] = useState<PushResult | null>(null);
  const who = signedInWho(useAuth().state);
  const syncStanding = useDisplaySync().status?.standing ?? null;

  // The standing follows the sign-in and display sync, which can both change while the panel is shown.
  useEffect(() => {
    const controller = new AbortController();
    invoke("get_team_site_status", undefined, controller.signal).then(
      (answer) => !controller.signal.aborted && setStatus(toTeamSiteStatus(answer)),
      () => undefined,
    );
    return () => controller.abort();
  }, [who, syncStanding]);

  if (!status || status.standing === "notConfigured") return null;

  const confirm = async (confirmed: boolean) => {
    setBusy(true);
    setFailed(false);
    setResult(null);
    try {
      setStatus(toTeamSiteStatus(await invoke("set_team_site_confirmed", { confirmed })));
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  const push = async () => {
    setBusy(true);
    setResult(null);
    try {
      setResult(await invoke("push_inventory"));
    } catch {
      setResult({ state: "error", written: 0, tooLarge: [] });
    } finally {
      setBusy(false);
    }
  };

  const usable = status.standing === "on" || status.standing === "available";
  const resultState = result && typeof result.state === "string" ? result.state : null;
  let resultLine: string | null = null;
  if (has(PUSH_LINES, resultState)) {
    resultLine = t.teamSite[resultState];
    if (resultState === "tooLarge") resultLine += ` ${(Array.isArray(result?.tooLarge) ? result.tooLarge : []).join(", ")}`;
  }
  return (
    <section className="cvt-card qm-panel" aria-labelledby="team-site-title" data-testid="team-site-panel">
      <h3 id="team-site-title">{t.teamSite.title}</h3>
      <p className="cvt-muted">{t.teamSite.intro}</p>
      {status.standing === "signedOut" ? <p>{t.teamSite.needsSignIn}</p> : null}
      {status.standing === "available" ? <p>{t.teamSite.needsSwitchOn}</p> : null}
      {usable && !status.confirmed ? (
        <button type="button" className="cvt-button" disabled={busy} onClick={() => void confirm(true)}>
          {t.teamSite.confirm}
        </button>
      ) : null}
      {usable && status.confirmed ? (
        <>
          <p>{t.teamSite.confirmedNote}</p>
          <div className="qm-row">
            <button type="button" className="cvt-button" disabled={busy || status.standing !== "on"} onClick={() => void push()}>
              {t.teamSite.syncNow}
            </button>
            <button type="button" className="cvt-button cvt-button-outline" disabled={busy} onClick={() => void confirm(false)}>
              {t.teamSite.stop}
            </button>
            {busy ? <output className="qm-small">{t.teamSite.syncing}</output> : null}
          </div>
        </>
      ) : null}
      {resultLine !== null ? <output className="qm-small">{resultLine}</output> : null}
      {failed ? (
        <p role="alert" className="cvt-alert-text qm-small">
          {t.teamSite.failed}
        </p>
      ) : null}
    </section>
  );
}
