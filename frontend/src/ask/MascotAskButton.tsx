// The mascot button on a row: a click asks about the row, a right click opens the site menu.
import { useRef } from "react";
import { useAsk } from "./AskProvider";

const DOUBLE_CLICK_MS = 50;

export interface AskButtonProps {
  contextKey: string;
  data?: unknown;
  /** Builds the data on the click, where building it for every shown button costs too much. */
  getData?: () => unknown;
  isHovered?: boolean;
  className?: string;
}

export function MascotAskButton({ contextKey, data, getData, isHovered = false, className }: AskButtonProps) {
  const ask = useAsk();
  const lastClick = useRef(-Infinity);
  if (!ask.isActive) return null;
  return (
    <button
      type="button"
      className={`qm-pobble${isHovered ? " qm-pobble-hovered" : ""}${className ? ` ${className}` : ""}`}
      title={ask.translations.buttonTitle}
      aria-label={ask.translations.buttonTitle}
      onClick={(event) => {
        event.stopPropagation();
        const now = performance.now();
        if (now - lastClick.current <= DOUBLE_CLICK_MS) return;
        lastClick.current = now;
        ask.open({ contextKey, data: getData ? getData() : data });
      }}
      onContextMenu={(event) => {
        event.preventDefault();
        ask.openProviderMenu({ x: event.clientX, y: event.clientY });
      }}
    >
      {/* A bitmap drawn by the style sheet: an image element per button is fetched once per grid row, and a vector image is drawn anew for each. */}
      <span className={isHovered ? "qm-pobble-face pobble-frame pobble-frame-raised" : "qm-pobble-face pobble-frame pobble-frame-none"} aria-hidden />
    </button>
  );
}
