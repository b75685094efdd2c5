// The review dialog: the question as it will travel, where it goes, how much of
// the site's limit it takes, and Send, Copy link or Cancel.
import { Dialog } from "radix-ui";
import { useId, useRef, useState, type ReactNode } from "react";
import { fill } from "../i18n/languages";
import type { OpenRequest, questionPlan } from "./AskProvider";
import { hostOf } from "./question";
import type { Site } from "./sites";
import { FIXED_ASK_TEXTS, type AskTranslations } from "./texts";

type Plan = ReturnType<typeof questionPlan>;

interface Props {
  request: OpenRequest;
  site: Site | null;
  translations: AskTranslations;
  alwaysShowPreview: boolean;
  savePreview?: (on: boolean) => void;
  plan: (text: string) => Plan;
  openUrl: (address: string) => Promise<void>;
  onClose: () => void;
  onOpenMenu: (position: { x: number; y: number }) => void;
  menuOpen: boolean;
  menu: ReactNode;
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

export function AskVerificationModal(props: Props) {
  const { request, site, translations: t, onClose } = props;
  const [text, setText] = useState(request.prompt);
  const [copy, setCopy] = useState<"idle" | "copied" | "failed">("idle");
  const [sending, setSending] = useState(false);
  const [started, setStarted] = useState(false);
  const [failed, setFailed] = useState(request.sendFailed);
  const [showEveryTime, setShowEveryTime] = useState(props.alwaysShowPreview);
  const savedRef = useRef(false);
  const textId = useId();
  const siteName = site?.name ?? t.providerFallback;

  const plan = props.plan(text);
  const refused = plan.destination !== null && !plan.destination.accepted;
  const host = hostOf(plan.address);
  const canSend = !sending && !started && plan.address !== null && !refused && text.trim() !== "";

  const savePreference = () => {
    if (props.savePreview && showEveryTime !== props.alwaysShowPreview) {
      props.savePreview(showEveryTime);
      savedRef.current = true;
    }
  };

  const send = () => {
    if (!canSend || !plan.address) return;
    setStarted(true);
    setSending(true);
    setFailed(false);
    props.openUrl(plan.address).then(
      () => {
        setSending(false);
        savePreference();
        onClose();
      },
      () => {
        setSending(false);
        setStarted(false);
        setFailed(true);
      },
    );
  };

  const copyLink = () => {
    if (!plan.address || refused) return;
    savePreference();
    navigator.clipboard.writeText(plan.address).then(
      () => setCopy("copied"),
      () => setCopy("failed"),
    );
  };

  const menuAt = (event: React.MouseEvent) => {
    event.preventDefault();
    props.onOpenMenu({ x: event.clientX, y: event.clientY });
  };

  const [before, after] = t.sentTo.split("{0}");

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="cvt-overlay" />
        <Dialog.Content
          className="cvt-dialog cvt-dialog-wide qm-ask-dialog"
          aria-label={t.modalTitle}
          data-testid="ask-dialog"
          onEscapeKeyDown={(event) => {
            if (props.menuOpen) event.preventDefault();
          }}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            document.getElementById(textId)?.focus();
          }}
        >
          <Dialog.Title className="qm-dialog-title">{t.modalTitle}</Dialog.Title>
          <Dialog.Description>
            {before}
            <button type="button" className="cvt-link-button" onClick={menuAt} onContextMenu={menuAt}>
              {siteName}
            </button>
            {after}
          </Dialog.Description>
          {plan.address ? (
            <p className="qm-small">
              {t.destination.split("{0}")[0]}
              <code data-testid="ask-destination">{host}</code>
              {t.destination.split("{0}")[1]}
            </p>
          ) : null}
          {plan.destination && !plan.destination.accepted && plan.destination.reason === "not-web-address" ? (
            <p role="alert" className="cvt-alert-text">{FIXED_ASK_TEXTS.notWebAddress}</p>
          ) : null}
          {plan.destination && !plan.destination.accepted && plan.destination.reason === "host-guard" ? (
            <p role="alert" className="cvt-alert-text">{fill(t.hostRefused, host)}</p>
          ) : null}
          {plan.address === null ? <p role="alert" className="cvt-alert-text">{fill(FIXED_ASK_TEXTS.noLink, siteName)}</p> : null}
          {failed ? <p role="alert" className="cvt-alert-text">{fill(FIXED_ASK_TEXTS.sendFailed, siteName)}</p> : null}
          <label htmlFor={textId} className="qm-setting-label">
            {t.messageContentLabel}
          </label>
          <textarea
            id={textId}
            className="cvt-input qm-textarea qm-ask-text"
            rows={10}
            value={text}
            aria-invalid={plan.usage.over}
            onChange={(event) => {
              setText(event.target.value);
              setCopy("idle");
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                send();
              }
            }}
          />
          {plan.usage.over ? (
            <div className="qm-ask-over" data-testid="ask-over-limit">
              <p>{fill(FIXED_ASK_TEXTS.overLimit, siteName)}</p>
              <p className="qm-small">{FIXED_ASK_TEXTS.sentLabel}</p>
              <p className="qm-ask-part">{safeDecode(plan.parts.sent)}</p>
              <p className="qm-small">{FIXED_ASK_TEXTS.cutLabel}</p>
              <p className="qm-ask-part">
                <s>{safeDecode(plan.parts.cut)}</s>
              </p>
            </div>
          ) : null}
          <div className="qm-row">
            <progress
              max={100}
              value={plan.usage.percent}
              aria-label={fill(t.limitUsage, plan.usage.percent)}
              className={plan.usage.over ? "qm-ask-gauge qm-ask-gauge-over" : "qm-ask-gauge"}
            />
            <span className="qm-small">{fill(t.limitUsage, plan.usage.percent)}</span>
          </div>
          {props.savePreview ? (
            <label className="qm-ask-check">
              <input type="checkbox" checked={showEveryTime} onChange={(event) => setShowEveryTime(event.target.checked)} />
              {t.showEveryTime}
            </label>
          ) : null}
          <div className="qm-row">
            <button type="button" className="cvt-link-button" disabled={!plan.address || refused} onClick={copyLink}>
              {t.copyLink}
            </button>
            {copy === "copied" ? <span role="status">{FIXED_ASK_TEXTS.linkCopied}</span> : null}
            {copy === "failed" ? <span role="alert">{FIXED_ASK_TEXTS.copyFailed}</span> : null}
          </div>
          <p className="qm-small cvt-muted" id={`${textId}-path`}>
            {FIXED_ASK_TEXTS.dataPath}
          </p>
          <div className="qm-row qm-end">
            <button type="button" className="cvt-button cvt-button-outline" onClick={onClose}>
              {t.cancel}
            </button>
            <button
              type="button"
              className="cvt-button"
              disabled={!canSend}
              aria-describedby={`${textId}-path`}
              onClick={send}
              onContextMenu={menuAt}
            >
              {fill(sending ? t.sendingTo : t.sendTo, siteName)}
            </button>
          </div>
          {props.menu}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
