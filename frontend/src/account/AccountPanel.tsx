import { useTranslations } from "../i18n/I18nProvider";
import { fill } from "../i18n/languages";
import { useAuth } from "./AuthProvider";

/** The first panel of the advanced settings page: sign in and out. */
export function AccountPanel() {
  const t = useTranslations();
  const { state, canSignIn, pending, failed, signIn, signOut, cancelSignIn } = useAuth();
  if (!state || (!state.configured && !state.account)) return null;
  const account = state.elevated ? null : state.account;
  const who = account ? (account.email ?? account.name) : null;
  return (
    <section className="cvt-card qm-panel" aria-labelledby="account-panel-title" data-testid="account-panel">
      <h3 id="account-panel-title">{t.account.title}</h3>
      <p className="cvt-muted">{t.account.intro}</p>
      {state.elevated ? <output className="qm-small">{t.account.elevatedOff}</output> : null}
      {account ? (
        <div className="qm-row">
          <span>{who !== null ? fill(t.account.signedInAs, who) : t.account.signedIn}</span>
          <button type="button" className="cvt-button cvt-button-outline" disabled={pending !== null} onClick={signOut}>
            {t.account.signOut}
          </button>
          <p className="cvt-muted qm-small">{t.account.signOutNote}</p>
        </div>
      ) : null}
      {!account && canSignIn ? (
        <div className="qm-row">
          <button type="button" className="cvt-button" disabled={pending !== null} onClick={signIn}>
            {t.account.signIn}
          </button>
          {pending === "signIn" ? (
            <>
              <output className="qm-small">{t.account.signingIn}</output>
              <button type="button" className="cvt-button cvt-button-outline" onClick={cancelSignIn}>
                {t.account.cancelSignIn}
              </button>
            </>
          ) : null}
        </div>
      ) : null}
      {failed ? (
        <p role="alert" className="cvt-alert-text qm-small">
          {failed === "signIn" ? t.account.signInFailed : t.account.signOutFailed}
        </p>
      ) : null}
    </section>
  );
}
