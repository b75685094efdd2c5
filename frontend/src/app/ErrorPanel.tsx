import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { useOptionalTranslations } from "../i18n/I18nProvider";
import { toCommandError } from "./errors";

interface ErrorPanelProps {
  error: unknown;
  mode: "retry" | "reload";
  onRetry?: () => void;
}

/** Shows a failure with the sentence for its kind; the raw message goes to the clipboard only. */
export function ErrorPanel({ error, mode, onRetry }: ErrorPanelProps) {
  const t = useOptionalTranslations();
  const [copied, setCopied] = useState(false);
  const { kind, message } = toCommandError(error);

  const copy = async () => {
    const stack = error instanceof Error && error.stack ? error.stack : "";
    try {
      await navigator.clipboard.writeText(`${kind}: ${message}\n${stack}`);
      setCopied(true);
    } catch (e) {
      console.error("Failed to copy", e);
    }
  };

  return (
    <div role="alert" className="cvt-card qm-error-panel" data-testid="error-panel">
      <h2>{t.errors.title}</h2>
      <p>{t.errors.kinds[kind]}</p>
      <div className="qm-row">
        <button type="button" className="cvt-button cvt-button-outline" onClick={() => void copy()}>
          {t.errors.copyError}
        </button>
        {copied ? <span className="cvt-muted">{t.errors.copied}</span> : null}
        {mode === "retry" ? (
          <button type="button" className="cvt-button" onClick={() => (onRetry ? onRetry() : window.location.reload())}>
            {t.errors.tryAgain}
          </button>
        ) : (
          <button type="button" className="cvt-button" onClick={() => window.location.reload()}>
            {t.errors.reloadApp}
          </button>
        )}
      </div>
    </div>
  );
}

interface BoundaryProps {
  children: ReactNode;
  mode: "retry" | "reload";
  /** The boundary resets itself whenever this changes (the page's path). */
  resetKey?: string;
}

interface BoundaryState {
  error: unknown;
  failed: boolean;
  resetKey: string | undefined;
}

export class ErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { error: null, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { error, failed: true };
  }

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    if (props.resetKey !== state.resetKey) return { resetKey: props.resetKey, error: null, failed: false };
    return null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[ErrorBoundary]", error, info.componentStack);
  }

  override render() {
    if (this.state.failed) {
      return (
        <ErrorPanel
          error={this.state.error}
          mode={this.props.mode}
          onRetry={this.props.mode === "retry" ? () => this.setState({ error: null, failed: false }) : undefined}
        />
      );
    }
    return this.props.children;
  }
}
