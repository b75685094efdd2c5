// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { en } from "../i18n/texts/en";
import { BUILTIN_ENDPOINTS_TEXT, isShippedHost } from "../settings/endpoints";
import { AskProvider } from "./AskProvider";
import { MascotAskButton } from "./MascotAskButton";
import { acceptableSites } from "./sites";
import { waitForRender } from "../test/waitFor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLElement | null = null;

afterEach(() => {
  vi.useRealTimers();
  act(() => root?.unmount());
  container?.remove();
  root = null;
});

function mount(options: { preview?: string; sites?: unknown; openFails?: boolean; hovered?: boolean }) {
  const opened: string[] = [];
  const saved: Array<[string, string]> = [];
  const settings: Record<string, string> = { ALWAYS_SHOW_POBBLE_PREVIEW: options.preview ?? "true", PREF_SEARCH_ENDPOINT: "google" };
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root!.render(
      <AskProvider
        openUrl={async (url) => {
          opened.push(url);
          if (options.openFails) throw new Error("no browser");
        }}
        settings={{ get: (k) => settings[k], set: (k, v) => void saved.push([k, v]) }}
        providers={options.sites ?? acceptableSites(BUILTIN_ENDPOINTS_TEXT)}
        prompts={{ TOOLBOX: "Explain:" }}
        translations={en.askPobble}
        settingsKeys={{ alwaysShowPreview: "ALWAYS_SHOW_POBBLE_PREVIEW", preferredProvider: "PREF_SEARCH_ENDPOINT" }}
        isAllowedDestination={isShippedHost}
      >
        <MascotAskButton contextKey="TOOLBOX" data={"Title: Show computer name\nCommand: hostname"} />
        <MascotAskButton contextKey="TOOLBOX" data={"x".repeat(3000)} className="long" isHovered={options.hovered} />
      </AskProvider>,
    ),
  );
  const buttons = () => [...container!.querySelectorAll<HTMLButtonElement>("button.qm-pobble")];
  const dialog = () => document.querySelector('[data-testid="ask-dialog"]');
  return { opened, saved, buttons, dialog };
}

describe("AskProvider", () => {
  it("opens the chosen site at once when the preview is off and the question fits", async () => {
    const { opened, buttons, dialog } = mount({ preview: "false" });
    act(() => buttons()[0]!.click());
    await waitForRender(() => {
      expect(dialog()).toBeNull();
      expect(opened).toEqual(["https://www.google.com/search?q=Explain%3A%20Title%3A%20Show%20computer%20name%20Command%3A%20hostname"]);
    });
  });

  it("shows the review dialog when the question is over the limit, even with the preview off", async () => {
    const { opened, buttons, dialog } = mount({ preview: "false" });
    act(() => buttons()[1]!.click());
    await waitForRender(() => {
      expect(dialog()).not.toBeNull();
      expect(document.querySelector('[data-testid="ask-over-limit"]')).not.toBeNull();
    });
    expect(opened).toEqual([]);
  });

  it("shows the dialog with the send failure when opening at once fails", async () => {
    const { buttons, dialog } = mount({ preview: "false", openFails: true });
    act(() => buttons()[0]!.click());
    await waitForRender(() => expect(dialog()?.textContent).toContain("Could not open Google, so nothing was sent."));
  });

  it("opens one request for two clicks within 50 ms", async () => {
    // A held clock: however slow the machine, the two clicks come 0 ms apart.
    vi.useFakeTimers({ toFake: ["performance"] });
    const { opened, buttons } = mount({ preview: "false" });
    act(() => {
      buttons()[0]!.click();
      buttons()[0]!.click();
    });
    await waitForRender(() => expect(opened).toHaveLength(1));
  });

  it("shows the avatar at rest and the two alarm frames, lowered then raised, on a hovered row", () => {
    const { buttons } = mount({ hovered: true });
    const [resting, hovered] = buttons();
    const images = (b: HTMLElement) => [...b.querySelectorAll("img")].map((i) => [i.getAttribute("src"), i.className, i.alt]);
    expect(images(resting!)).toEqual([[expect.stringMatching(/Pobble-Avatar[^/]*\.png$/), "qm-pobble-avatar", "Pobble"]]);
    expect(images(hovered!)).toEqual([
      [expect.stringMatching(/Pobble-None-Raised-Alarm[^/]*\.png$/), "pobble-frame pobble-frame-none", ""],
      [expect.stringMatching(/Pobble-Right-Raised-Alarm[^/]*\.png$/), "pobble-frame pobble-frame-raised", ""],
    ]);
    expect(hovered!.className).toBe("qm-pobble qm-pobble-hovered long");
    expect(hovered!.getAttribute("aria-label")).toBe("Ask Pobble");
  });

  it("draws no button without an accepted site", () => {
    const { buttons } = mount({ sites: [] });
    expect(buttons()).toHaveLength(0);
  });
});
