// The site menu: a radio list of the accepted sites, opened at the pointer.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Site } from "./sites";
import { FIXED_ASK_TEXTS } from "./texts";

const EDGE = 8;

interface Props {
  position: { x: number; y: number };
  sites: readonly Site[];
  chosen: Site | null;
  onSelect: (site: Site) => void;
  onClose: () => void;
}

export function AskProviderMenu({ position, sites, chosen, onSelect, onClose }: Props) {
  const menuRef = useRef<HTMLDivElement>(null);
  const previous = useRef<Element | null>(document.activeElement);
  const [place, setPlace] = useState(position);

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const { width, height } = menu.getBoundingClientRect();
    setPlace({
      x: Math.max(EDGE, Math.min(position.x, window.innerWidth - width - EDGE)),
      y: Math.max(EDGE, Math.min(position.y, window.innerHeight - height - EDGE)),
    });
    const items = [...menu.querySelectorAll<HTMLElement>('[role="menuitemradio"]')];
    (items.find((i) => i.getAttribute("aria-checked") === "true") ?? items[0])?.focus();
  }, [position]);

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (menuRef.current && !menuRef.current.contains(event.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", onPointer, true);
    const restore = previous.current;
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      if (restore instanceof HTMLElement && restore.isConnected) restore.focus();
    };
  }, [onClose]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const items = [...(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const go = (i: number) => items[(i + items.length) % items.length]?.focus();
    if (event.key === "ArrowDown") go(at + 1);
    else if (event.key === "ArrowUp") go(at - 1);
    else if (event.key === "Home") go(0);
    else if (event.key === "End") go(items.length - 1);
    else if (event.key === "Escape" || event.key === "Tab") onClose();
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label={FIXED_ASK_TEXTS.providerMenuLabel}
      className="qm-ask-menu"
      style={{ left: place.x, top: place.y }}
      onKeyDown={onKeyDown}
    >
      {sites.map((site) => {
        const checked = site.id === chosen?.id;
        return (
          <button
            key={site.id}
            type="button"
            role="menuitemradio"
            aria-checked={checked}
            tabIndex={-1}
            className={checked ? "qm-ask-menu-item qm-ask-menu-chosen" : "qm-ask-menu-item"}
            onClick={() => onSelect(site)}
          >
            {checked ? "✓ " : ""}
            {site.name}
          </button>
        );
      })}
    </div>
  );
}
