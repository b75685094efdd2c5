import { Copy, Minus, Square, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { currentWindow, invoke, subscribe, waitForBridge } from "../bridge";
import { useOptionalTranslations } from "../i18n/I18nProvider";

interface SnapOverlayState {
  hovered: boolean;
  pressed: boolean;
}

/** The overlay's rectangle in physical pixels of the window's client area. */
export function overlayRect(rect: { left: number; top: number; width: number; height: number }, ratio: number) {
  return {
    x: Math.round(rect.left * ratio),
    y: Math.round(rect.top * ratio),
    width: Math.round(rect.width * ratio),
    height: Math.round(rect.height * ratio),
  };
}

/** Minimize, maximize or restore, and hide to tray, working with the host's snap-layout overlay. */
export function WindowControls() {
  const t = useOptionalTranslations();
  const [isMaximized, setIsMaximized] = useState(false);
  const [overlay, setOverlay] = useState<SnapOverlayState>({ hovered: false, pressed: false });
  const maximizeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let gone = false;
    const cleanups: Array<() => void> = [];

    const place = () => {
      const button = maximizeRef.current;
      if (!button || !button.isConnected) return;
      invoke("set_snap_overlay", overlayRect(button.getBoundingClientRect(), window.devicePixelRatio || 1)).catch(
        (error: unknown) => console.error("Failed to place snap overlay:", error),
      );
    };
    const askMaximized = () =>
      currentWindow.isMaximized().then(
        (value) => {
          if (!gone) setIsMaximized(value === true);
        },
        () => undefined,
      );

    window.addEventListener("resize", place);
    cleanups.push(() => window.removeEventListener("resize", place));
    if (typeof ResizeObserver !== "undefined" && maximizeRef.current) {
      const observer = new ResizeObserver(place);
      observer.observe(maximizeRef.current);
      cleanups.push(() => observer.disconnect());
    }

    const controller = new AbortController();
    cleanups.push(() => controller.abort());
    void (async () => {
      try {
        await waitForBridge(controller.signal);
      } catch {
        return;
      }
      if (gone) return;
      place();
      // A window that may not ask whether it is maximized still gets its resize and overlay updates.
      await askMaximized();
      if (gone) return;
      const onResized = () => {
        void askMaximized();
        place();
      };
      window.addEventListener("resize", onResized);
      cleanups.push(() => window.removeEventListener("resize", onResized));
      cleanups.push(
        subscribe<SnapOverlayState>("snap-overlay-state", (payload) => {
          if (payload && typeof payload === "object") {
            setOverlay({ hovered: payload.hovered === true, pressed: payload.pressed === true });
          }
        }),
      );
    })();

    return () => {
      gone = true;
      cleanups.forEach((c) => c());
    };
  }, []);

  const run = (op: () => Promise<unknown>) => () => {
    op().catch((error: unknown) => console.error("Window operation failed:", error));
  };

  return (
    <div className="qm-window-controls">
      <button type="button" className="qm-wc-button" aria-label={t.nav.controls.minimize} title={t.nav.controls.minimize} onClick={run(currentWindow.minimize)}>
        <Minus size={16} aria-hidden="true" />
      </button>
      <button
        ref={maximizeRef}
        type="button"
        className="qm-wc-button"
        data-hovered={overlay.hovered ? "true" : undefined}
        data-pressed={overlay.pressed ? "true" : undefined}
        aria-label={isMaximized ? t.nav.controls.restore : t.nav.controls.maximize}
        title={isMaximized ? t.nav.controls.restore : t.nav.controls.maximize}
        onClick={run(currentWindow.toggleMaximize)}
      >
        {isMaximized ? <Copy size={16} aria-hidden="true" /> : <Square size={16} aria-hidden="true" />}
      </button>
      <button type="button" className="qm-wc-button qm-wc-close" aria-label={t.nav.controls.close} title={t.nav.controls.close} onClick={run(currentWindow.close)}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
