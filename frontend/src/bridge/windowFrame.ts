// The frame that the frameless windows draw themselves: their bars move the window
// with the presses a native frame would take.
import { currentWindow, DRAG_REGION_ATTRIBUTE, dragThreshold } from "./index";

/** The toolkit's own rule: a held pointer drags once it is past the threshold along either axis. */
export function pastDragThreshold(dx: number, dy: number, threshold: number): boolean {
  return Math.abs(dx) > threshold || Math.abs(dy) > threshold;
}

/**
 * Makes the page's drag regions move the window.
 *
 * A primary press directly on a marked drag region (not on a child of it) moves the
 * window once the held pointer has gone past the desktop's drag threshold, so that a
 * click, and both presses of a double click, stay with the page; the second press of a
 * double click toggles maximize.
 */
export function installWindowFrame(target: Window = window): () => void {
  const document = target.document;
  let pressedAt: { x: number; y: number } | null = null;
  // The host ends a press that the window manager took with a release of its own;
  // the click that makes belongs to the frame, not to whatever lies under the pointer.
  let frameOwnsClick = false;

  const warn = (error: unknown) => console.warn("Window drag failed:", error);

  const onPointerDown = () => {
    frameOwnsClick = false;
  };

  const onClick = (event: MouseEvent) => {
    if (!frameOwnsClick) return;
    frameOwnsClick = false;
    event.preventDefault();
    event.stopPropagation();
  };

  const onMouseDown = (event: MouseEvent) => {
    pressedAt = null;
    if (event.button !== 0) return;
    const element = event.target;
    if (!(element instanceof Element)) return;
    if (element.getAttribute(DRAG_REGION_ATTRIBUTE) !== "true") return;
    event.preventDefault();
    if (event.detail === 2) {
      currentWindow.toggleMaximize().catch(warn);
      return;
    }
    pressedAt = { x: event.screenX, y: event.screenY };
  };

  const onMouseMove = (event: MouseEvent) => {
    if (!pressedAt) return;
    if ((event.buttons & 1) === 0) {
      pressedAt = null;
      return;
    }
    if (!pastDragThreshold(event.screenX - pressedAt.x, event.screenY - pressedAt.y, dragThreshold())) return;
    pressedAt = null;
    frameOwnsClick = true;
    currentWindow.startDragging().catch(warn);
  };

  const onMouseUp = () => {
    pressedAt = null;
  };

  target.addEventListener("pointerdown", onPointerDown, true);
  target.addEventListener("click", onClick, true);
  document.addEventListener("mousedown", onMouseDown);
  target.addEventListener("mousemove", onMouseMove, true);
  target.addEventListener("mouseup", onMouseUp, true);
  return () => {
    target.removeEventListener("pointerdown", onPointerDown, true);
    target.removeEventListener("click", onClick, true);
    document.removeEventListener("mousedown", onMouseDown);
    target.removeEventListener("mousemove", onMouseMove, true);
    target.removeEventListener("mouseup", onMouseUp, true);
  };
}
