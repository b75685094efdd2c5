// The frame that the frameless windows draw themselves: their bars move the window
// and their edges resize it, with the presses a native frame would take.
import { currentWindow, DRAG_REGION_ATTRIBUTE, dragThreshold, type ResizeDirection } from "./index";

/** How deep into the page an edge takes a press, and how far along the edges a corner reaches. */
export const RESIZE_BORDER_PX = 5;
export const RESIZE_CORNER_PX = 12;

/** The way a window may be resized: both ways, or only its height (a window of fixed width). */
export type ResizeAxes = "both" | "vertical";

/** The attribute on the root element that gives the whole page the cursor of the edge under the pointer. */
export const RESIZE_CURSOR_ATTRIBUTE = "data-quillmar-resize-cursor";

const CURSORS: Record<ResizeDirection, string> = {
  North: "ns",
  South: "ns",
  East: "ew",
  West: "ew",
  NorthWest: "nwse",
  SouthEast: "nwse",
  NorthEast: "nesw",
  SouthWest: "nesw",
};

/** The toolkit's own rule: a held pointer drags once it is past the threshold along either axis. */
export function pastDragThreshold(dx: number, dy: number, threshold: number): boolean {
  return Math.abs(dx) > threshold || Math.abs(dy) > threshold;
}

/** The edge or corner of a `width` by `height` page at a point of it, if the point is on one. */
export function resizeEdgeAt(x: number, y: number, width: number, height: number, axes: ResizeAxes): ResizeDirection | null {
  if (x < 0 || y < 0 || x >= width || y >= height) return null;
  const north = y < RESIZE_BORDER_PX;
  const south = y >= height - RESIZE_BORDER_PX;
  if (axes === "vertical") return north ? "North" : south ? "South" : null;
  const west = x < RESIZE_BORDER_PX;
  const east = x >= width - RESIZE_BORDER_PX;
  // Near a corner, a press on either of its edges takes the corner.
  const sideways = west || east;
  const upright = north || south;
  const vertical = north || (sideways && y < RESIZE_CORNER_PX) ? "North" : south || (sideways && y >= height - RESIZE_CORNER_PX) ? "South" : "";
  const horizontal = west || (upright && x < RESIZE_CORNER_PX) ? "West" : east || (upright && x >= width - RESIZE_CORNER_PX) ? "East" : "";
  return ((vertical + horizontal) as ResizeDirection) || null;
}

/**
 * Makes the page's drag regions move the window and its edges resize it.
 *
 * A primary press directly on a marked drag region (not on a child of it) moves the
 * window once the held pointer has gone past the desktop's drag threshold, so that a
 * click, and both presses of a double click, stay with the page; the second press of a
 * double click toggles maximize. A primary press on an edge or corner starts a resize
 * there, unless the window is maximized.
 */
export function installWindowFrame(axes: ResizeAxes, target: Window = window): () => void {
  const document = target.document;
  const root = document.documentElement;
  let pressedAt: { x: number; y: number } | null = null;
  // The host ends a press that the window manager took with a release of its own;
  // the click that makes belongs to the frame, not to whatever lies under the pointer.
  let frameOwnsClick = false;
  let maximized = false;
  let canAskMaximized = true;

  const warn = (error: unknown) => console.warn("Window drag failed:", error);

  const askMaximized = () => {
    if (!canAskMaximized) return;
    currentWindow.isMaximized().then(
      (answer) => {
        maximized = answer === true;
        if (maximized) showCursor(null);
      },
      // A window that may not ask keeps its edges.
      () => {
        canAskMaximized = false;
      },
    );
  };

  const edgeAt = (event: MouseEvent) =>
    maximized ? null : resizeEdgeAt(event.clientX, event.clientY, target.innerWidth, target.innerHeight, axes);

  const showCursor = (edge: ResizeDirection | null) => {
    if (edge) root.setAttribute(RESIZE_CURSOR_ATTRIBUTE, CURSORS[edge]);
    else root.removeAttribute(RESIZE_CURSOR_ATTRIBUTE);
  };

  // Edges come before anything of the page under them, the title bar's menu included.
  const onPointerDown = (event: MouseEvent) => {
    frameOwnsClick = false;
    if (event.button !== 0) return;
    const edge = edgeAt(event);
    if (!edge) return;
    event.preventDefault();
    event.stopPropagation();
    frameOwnsClick = true;
    currentWindow.startResizeDragging(edge).catch(warn);
  };

  const onClick = (event: MouseEvent) => {
    if (!frameOwnsClick) return;
    frameOwnsClick = false;
    event.preventDefault();
    event.stopPropagation();
  };

  const onPointerMove = (event: MouseEvent) => {
    // A held button belongs to whatever it pressed; the cursor follows once it is let go.
    if (event.buttons === 0) showCursor(edgeAt(event));
  };

  const onPointerLeave = () => showCursor(null);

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

  const onResize = () => askMaximized();

  target.addEventListener("pointerdown", onPointerDown, true);
  target.addEventListener("click", onClick, true);
  target.addEventListener("pointermove", onPointerMove, true);
  root.addEventListener("pointerleave", onPointerLeave);
  document.addEventListener("mousedown", onMouseDown);
  target.addEventListener("mousemove", onMouseMove, true);
  target.addEventListener("mouseup", onMouseUp, true);
  target.addEventListener("resize", onResize);
  askMaximized();
  return () => {
    target.removeEventListener("pointerdown", onPointerDown, true);
    target.removeEventListener("click", onClick, true);
    target.removeEventListener("pointermove", onPointerMove, true);
    root.removeEventListener("pointerleave", onPointerLeave);
    document.removeEventListener("mousedown", onMouseDown);
    target.removeEventListener("mousemove", onMouseMove, true);
    target.removeEventListener("mouseup", onMouseUp, true);
    target.removeEventListener("resize", onResize);
    showCursor(null);
  };
}
