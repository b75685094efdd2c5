// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import type { EventRecord, HostBridge } from "../../bridge";
import { LanguageProvider } from "../../i18n/I18nProvider";
import { SettingsProvider } from "../../settings/SettingsProvider";
import { waitForRender } from "../../test/waitFor";
import { FLAGGED_KEY } from "./flaggedQuery";
import { FlaggedPage } from "./FlaggedPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const record = (n: number, eventId: number, time = `2026-12-${String(1 + (n % 28)).padStart(2, "0")}T10:00:00`): EventRecord => ({
  v: 1,
  id: `rec-${n}`,
  record_id: String(n),
  log_name: "System",
  source_channel: "System",
  computer: "PC",
  provider_name: `Provider ${n}`,
  level_display_name: "Error",
  time_created: time,
  event_id: eventId,
  message: `Message ${n}`,
});

/** A host holding a flagged list the test changes; the page reads it with read_flagged. */
function host(list: EventRecord[]) {
  const state = { list };
  window.__quillmar = {
    label: "main",
    invoke: async (command) => {
      if (command === "read_settings") return null;
      if (command === "read_flagged") return state.list;
      throw { kind: "notFound", message: `unexpected ${command}` };
    },
    listen: () => () => {},
    emit: async () => {},
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  return state;
}

async function mount() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const element = document.createElement("div");
  document.body.appendChild(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <QueryClientProvider client={client}>
        <LanguageProvider>
          <SettingsProvider>
            <MemoryRouter>
              <FlaggedPage />
            </MemoryRouter>
          </SettingsProvider>
        </LanguageProvider>
      </QueryClientProvider>,
    );
  });
  const bodyRows = () => [...element.querySelectorAll('[data-testid="flagged-grid"] tbody tr')];
  const column = (index: number) => bodyRows().map((tr) => tr.querySelectorAll("td")[index]!.textContent);
  const button = (name: string) => [...element.querySelectorAll("button")].find((b) => b.textContent === name)!;
  return {
    element,
    bodyRows,
    column,
    pager: () => element.querySelector(".qm-table-pager > span")?.textContent,
    click: (name: string) => act(async () => button(name).click()),
    type: (label: string, value: string) =>
      act(async () => {
        const input = element.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      }),
    reread: () => act(async () => client.invalidateQueries({ queryKey: FLAGGED_KEY })),
    unmount: () => act(async () => root.unmount()),
  };
}

afterEach(() => {
  delete (window as { __quillmar?: HostBridge }).__quillmar;
  document.body.innerHTML = "";
});

describe("the flagged-events grid", () => {
  it("moves back to the last page when the list shrinks under the page shown", async () => {
    const state = host(Array.from({ length: 27 }, (_, i) => record(i, 1000 + i)));
    const page = await mount();
    await waitForRender(() => page.bodyRows().length === 25, { seen: () => page.bodyRows().length });
    await page.click("Next page");
    await waitForRender(() => expect([page.pager(), page.bodyRows().length]).toEqual(["Page 2 of 2", 2]));

    // The two events of page 2 are unflagged: the 25 left show on the one page there is.
    state.list = state.list.slice(0, 25);
    await page.reread();
    await waitForRender(() => expect([page.pager(), page.bodyRows().length]).toEqual(["Page 1 of 1", 25]));

    // The same from a later page of a longer list.
    state.list = Array.from({ length: 60 }, (_, i) => record(i, 1000 + i));
    await page.reread();
    await waitForRender(() => expect(page.pager()).toBe("Page 1 of 3"));
    await page.click("Next page");
    await page.click("Next page");
    await waitForRender(() => expect([page.pager(), page.bodyRows().length]).toEqual(["Page 3 of 3", 10]));
    state.list = state.list.slice(0, 30);
    await page.reread();
    await waitForRender(() => expect([page.pager(), page.bodyRows().length]).toEqual(["Page 2 of 2", 5]));

    state.list = [];
    await page.reread();
    await waitForRender(() => page.element.querySelector('[data-testid="flagged-empty"]') !== null, { seen: () => page.element.textContent });
    await page.unmount();
  });

  it("sorts Event ID as numbers and Time as times, with few rows as with many", async () => {
    const ids = [10002, 102, 1097, 16403, 268, 4624, 7036, 41];
    // Times whose text order is not their order in time: an offset, and a date-only value.
    const times = ["2026-12-14T03:29:00+05:00", "2026-12-13T23:00:00Z", "2026-12-14", "2026-12-14T00:30:00Z", "2026-12-13T22:00:00Z", "2026-12-12T09:00:00", "2026-12-15T00:00:00", "2026-12-11T00:00:00Z"];
    host(ids.map((id, i) => record(i, id, times[i])));
    const page = await mount();
    await waitForRender(() => page.bodyRows().length === ids.length, { seen: () => page.bodyRows().length });

    await page.click("Event ID");
    await waitForRender(() => expect(page.column(0).map(Number)).toEqual([...ids].sort((a, b) => a - b)));
    await page.click("Event ID");
    await waitForRender(() => expect(page.column(0).map(Number)).toEqual([...ids].sort((a, b) => b - a)));

    await page.click("Time");
    const inTime = [...times].sort((a, b) => new Date(a.length === 10 ? `${a}T00:00:00` : a).getTime() - new Date(b.length === 10 ? `${b}T00:00:00` : b).getTime());
    await waitForRender(() => expect(page.bodyRows().map((tr) => tr.getAttribute("data-row-id"))).toEqual(inTime.map((t) => `rec-${times.indexOf(t)}`)));
    await page.unmount();
  });

  it("filters the Time column on the time as it is shown", async () => {
    host([record(0, 7036, "2026-12-14T03:29:41.123"), record(1, 7036, "2026-12-14T04:29:00"), record(2, 41, "2026-11-02T03:29:00")]);
    const page = await mount();
    await waitForRender(() => page.bodyRows().length === 3, { seen: () => page.bodyRows().length });
    expect(page.column(1)).toEqual(["2026-12-14 03:29", "2026-12-14 04:29", "2026-11-02 03:29"]);

    await page.type("Filter Time", "2026-12-14 03:29");
    await waitForRender(() => expect(page.bodyRows().map((tr) => tr.getAttribute("data-row-id"))).toEqual(["rec-0"]));
    await page.type("Filter Time", "12-14 0");
    await waitForRender(() => expect(page.bodyRows().map((tr) => tr.getAttribute("data-row-id"))).toEqual(["rec-0", "rec-1"]));
    await page.unmount();
  });
});
