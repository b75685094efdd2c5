import { describe, expect, it } from "vitest";
import { overlayRect } from "./WindowControls";

describe("snap overlay placement", () => {
  it("scales the maximize button's box by the device pixel ratio and rounds each value", () => {
    expect(overlayRect({ left: 754.25, top: 0, width: 46, height: 32 }, 1.5)).toEqual({ x: 1131, y: 0, width: 69, height: 48 });
    expect(overlayRect({ left: 10.4, top: 0.6, width: 45.5, height: 31.5 }, 1)).toEqual({ x: 10, y: 1, width: 46, height: 32 });
  });
});
