// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { AuthState, HostBridge } from "../bridge";
import { LanguageProvider } from "../i18n/I18nProvider";
import { en } from "../i18n/texts/en";
import { AccountPanel } from "./AccountPanel";
import { AuthProvider, useShellAccount, type ShellAccount } from "./AuthProvider";
import { DisplaySyncProvider, useDisplaySync, type DisplaySyncValue } from "./DisplaySyncProvider";
import { DisplaySyncPanel, TeamSitePanel } from "./SyncPanels";
import { waitForRender } from "../test/waitFor";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Handler = (args?: Record<string, unknown>) => unknown;

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

const NOT_FOUND = { kind: "notFound", message: "command not found" };

/** The commands the host has answered or refused, in order; held ones count once released. */
let answered: string[] = [];

function fakeHost(handlers: Record<string, Handler>) {
  const calls: Array<[string, unknown]> = [];
  const held: Record<string, Deferred> = {};
  answered = [];
  const bridge: HostBridge = {
    label: "main",
    invoke: async (command, args) => {
      calls.push([command, args]);
      const handler = handlers[command];
      let answer: unknown;
      try {
        if (!handler) throw NOT_FOUND;
        answer = handler(args);
      } finally {
        if (answer !== HOLD) answered.push(command);
      }
      if (answer === HOLD) return new Promise((resolve, reject) => (held[command] = { resolve, reject }));
      return answer;
    },
    listen: () => () => {},
    emit: async () => {},
    emitTo: async () => {},
    window: {} as HostBridge["window"],
  };
  window.__quillmar = bridge;
  return { calls, held };
}

const HOLD = Symbol("hold");
const fail = (message: string) => () => {
  throw { kind: "io", message };
};

let root: Root | null = null;
let container: HTMLElement | null = null;

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  delete window.__quillmar;
});

/** Every panel asks for these as the page opens. */
const OPENING_READS = ["get_auth_state", "get_display_sync_status", "get_team_site_status"];

async function mount() {
  const seen: { shell: ShellAccount | null; sync: DisplaySyncValue | null } = { shell: null, sync: null };
  function Probe() {
    seen.shell = useShellAccount();
    seen.sync = useDisplaySync();
    return null;
  }
  const client = new QueryClient();
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() =>
    root!.render(
      <DisplaySyncProvider>
        <LanguageProvider>
          <QueryClientProvider client={client}>
            <AuthProvider>
              <Probe />
              <AccountPanel />
              <DisplaySyncPanel />
              <TeamSitePanel />
            </AuthProvider>
          </QueryClientProvider>
        </LanguageProvider>
      </DisplaySyncProvider>,
    ),
  );
  // Once the host has answered the opening reads, only those answers can still change what is shown.
  await waitForRender(() => OPENING_READS.every((c) => answered.includes(c)), { seen: () => answered });
  const panel = (id: string) => container!.querySelector(`[data-testid="${id}"]`);
  const text = (id: string) => panel(id)?.textContent ?? null;
  const button = (name: string) =>
    [...container!.querySelectorAll("button")].find((b) => b.textContent === name) as HTMLButtonElement | undefined;
  const click = async (name: string) => {
    const b = await waitForRender(() => {
      const found = button(name);
      if (!found || found.disabled) throw new Error(`no enabled button ${name}; the page shows ${container!.textContent}`);
      return found;
    });
    act(() => b.click());
  };
  const alerts = () => [...container!.querySelectorAll('[role="alert"]')].map((e) => e.textContent);
  return { seen, panel, text, button, click, alerts };
}

const state = (over: Partial<AuthState> = {}): AuthState => ({ configured: true, elevated: false, account: null, ...over });

describe("account panel and shell account", () => {
  it.each<[string, AuthState | null, boolean, ShellAccount["kind"], boolean]>([
    ["not set up in this build", state({ configured: false }), false, "local", false],
    ["elevated", state({ elevated: true }), true, "local", false],
    ["signed out", state(), true, "local", true],
    ["no answer", null, false, "local", false],
  ])("%s", async (_, auth, shown, kind, signInAvailable) => {
    fakeHost(auth ? { get_auth_state: () => auth } : {});
    const ui = await mount();
    await waitForRender(() => {
      expect(ui.panel("account-panel") !== null).toBe(shown);
      expect(ui.seen.shell).toEqual({ kind, signInAvailable });
    });
    if (auth?.elevated) {
      expect(ui.text("account-panel")).toContain(en.account.elevatedOff);
      expect(ui.panel("account-panel")!.querySelectorAll("button")).toHaveLength(0);
    }
  });

  it.each([
    [{ name: "Ann", email: "ann@contoso.test" }, "Signed in as ann@contoso.test"],
    [{ name: "Ann", email: null }, "Signed in as Ann"],
    [{ name: null, email: null }, en.account.signedIn],
  ])("signed in as %j, also when the build is not set up", async (account, line) => {
    fakeHost({ get_auth_state: () => state({ configured: false, account }) });
    const ui = await mount();
    await waitForRender(() => expect(ui.text("account-panel")).toContain(line));
    expect(ui.button(en.account.signOut)).toBeDefined();
    expect(ui.button(en.account.signIn)).toBeUndefined();
    expect(ui.seen.shell).toMatchObject({ kind: "remote", email: account.email, name: account.name });
  });

  it("signs in, can cancel, and a cancelled sign-in shows no failure", async () => {
    const { held, calls } = fakeHost({ get_auth_state: () => state(), sign_in: () => HOLD, cancel_sign_in: fail("ignored") });
    const ui = await mount();
    await ui.click(en.account.signIn);
    await waitForRender(() => {
      expect(ui.button(en.account.signIn)!.disabled).toBe(true);
      expect(ui.text("account-panel")).toContain(en.account.signingIn);
    });
    await ui.click(en.account.cancelSignIn);
    await waitForRender(() => expect(calls.some(([c]) => c === "cancel_sign_in")).toBe(true));
    await act(async () => held.sign_in!.resolve(state()));
    await waitForRender(() => {
      expect(ui.button(en.account.signIn)!.disabled).toBe(false);
      expect(ui.button(en.account.cancelSignIn)).toBeUndefined();
    });
    expect(ui.alerts()).toEqual([]);
  });

  it("takes the sign-in answer at once, without a re-read", async () => {
    const { calls } = fakeHost({
      get_auth_state: () => state(),
      sign_in: () => state({ account: { name: "Bo", email: "bo@contoso.test" } }),
    });
    const ui = await mount();
    await ui.click(en.account.signIn);
    await waitForRender(() => expect(ui.text("account-panel")).toContain("Signed in as bo@contoso.test"));
    expect(calls.filter(([c]) => c === "get_auth_state")).toHaveLength(1);
    expect(ui.seen.shell?.kind).toBe("remote");
  });

  it("keeps a failure until the same action starts again, and leaves the state", async () => {
    let signInFails = true;
    const { held } = fakeHost({
      get_auth_state: () => state(),
      sign_in: () => (signInFails ? fail("Couldn't sign in.")() : HOLD),
    });
    const ui = await mount();
    await ui.click(en.account.signIn);
    await waitForRender(() => expect(ui.alerts()).toEqual([en.account.signInFailed]));
    expect(ui.button(en.account.signIn)).toBeDefined();
    signInFails = false;
    await ui.click(en.account.signIn);
    await waitForRender(() => expect(ui.alerts()).toEqual([]));
    await act(async () => held.sign_in!.resolve(state()));
  });

  it("labels each panel by the heading id other parts of the page rely on", async () => {
    fakeHost({
      get_auth_state: () => state(),
      get_display_sync_status: () => ({ standing: "available", outcome: null }),
      get_team_site_status: () => ({ confirmed: false, standing: "available" }),
    });
    const ui = await mount();
    await waitForRender(() => {
      const labels = ["account-panel", "display-sync-panel", "team-site-panel"].map((id) => {
        const by = ui.panel(id)?.getAttribute("aria-labelledby") ?? null;
        return [id, by, by ? document.getElementById(by)?.textContent : null];
      });
      expect(labels).toEqual([
        ["account-panel", "account-panel-title", en.account.title],
        ["display-sync-panel", "display-sync-title", en.displaySync.title],
        ["team-site-panel", "team-site-title", en.teamSite.title],
      ]);
    });
  });

  it("a failed sign-out keeps the account and shows its own text", async () => {
    fakeHost({ get_auth_state: () => state({ account: { name: "Ann", email: null } }), sign_out: fail("Could not remove.") });
    const ui = await mount();
    await ui.click(en.account.signOut);
    await waitForRender(() => expect(ui.alerts()).toEqual([en.account.signOutFailed]));
    expect(ui.text("account-panel")).toContain("Signed in as Ann");
  });
});

describe("display-sync panel", () => {
  it("stays hidden, as does the team-site panel, while the commands are missing", async () => {
    fakeHost({ get_auth_state: () => state({ configured: false }) });
    const ui = await mount();
    expect(ui.panel("display-sync-panel")).toBeNull();
    expect(ui.panel("team-site-panel")).toBeNull();
    expect(ui.seen.sync?.status).toBeNull();
  });

  it.each([
    ["otherAccount", en.displaySync.otherAccount],
    ["notGranted", en.displaySync.notGranted],
    ["timedOut", en.displaySync.timedOut],
    ["busy", en.displaySync.switchFailed],
    ["storage", en.displaySync.switchFailed],
  ])("an outcome %s after switching on shows its line", async (outcome, line) => {
    const { held } = fakeHost({
      get_auth_state: () => state(),
      get_display_sync_status: () => ({ standing: "available", outcome: null }),
      enable_display_sync: () => HOLD,
    });
    const ui = await mount();
    await ui.click(en.displaySync.switchOn);
    await waitForRender(() => {
      expect(ui.button(en.displaySync.switchOn)!.disabled).toBe(true);
      expect(ui.text("display-sync-panel")).toContain(en.displaySync.switchingOn);
    });
    await act(async () => held.enable_display_sync!.resolve({ standing: "available", outcome }));
    await waitForRender(() => {
      expect(ui.alerts()).toEqual([line]);
      expect(ui.text("display-sync-panel")).not.toContain(en.displaySync.switchingOn);
    });
  });

  it("a rejected switch-on keeps the standing with the outcome failed", async () => {
    fakeHost({
      get_auth_state: () => state(),
      get_display_sync_status: () => ({ standing: "available", outcome: null }),
      enable_display_sync: fail("boom"),
    });
    const ui = await mount();
    await ui.click(en.displaySync.switchOn);
    await waitForRender(() => expect(ui.seen.sync?.status).toEqual({ standing: "available", outcome: "failed" }));
    expect(ui.alerts()).toEqual([en.displaySync.switchFailed]);
  });

  it("while on: the note and switch-off; no Tessary link before a ready read", async () => {
    fakeHost({
      get_auth_state: () => state(),
      get_display_sync_status: () => ({ standing: "on", outcome: null }),
      read_display_settings: () => ({ state: "offline", values: null }),
    });
    const ui = await mount();
    // The link could only come with the read's answer, so wait until that answer is shown.
    await waitForRender(() => ui.seen.sync?.readState === "offline", { seen: () => ui.seen.sync });
    expect(ui.text("display-sync-panel")).toContain(en.displaySync.onNote);
    expect(ui.button(en.displaySync.switchOff)).toBeDefined();
    expect(ui.button(en.displaySync.changeInTessary)).toBeUndefined();
    expect(ui.alerts()).toEqual([]);
  });
});

it("offers the Tessary link after a ready read, opened through the host", async () => {
  const { calls } = fakeHost({
    get_auth_state: () => state(),
    get_display_sync_status: () => ({ standing: "on", outcome: null }),
    read_display_settings: () => ({ state: "ready", values: null }),
    open_external: () => null,
  });
  const ui = await mount();
  await waitForRender(() => expect(ui.seen.sync?.readState).toBe("ready"));
  expect(ui.seen.sync?.tessaryHref).toMatch(/^https:\/\/[^/]+\/tessary-settings\/appearance$/);
  await ui.click(en.displaySync.changeInTessary);
  await waitForRender(() => expect(calls).toContainEqual(["open_external", { url: ui.seen.sync?.tessaryHref }]));
});

it.each(["needsApprover", "noMap", "signInAgain"] as const)("a read answering %s shows its line while on", async (word) => {
  fakeHost({
    get_auth_state: () => state(),
    get_display_sync_status: () => ({ standing: "on", outcome: null }),
    read_display_settings: () => ({ state: word, values: null }),
  });
  const ui = await mount();
  await waitForRender(() => expect(ui.text("display-sync-panel")).toContain(en.displaySync[word]));
  expect(ui.button(en.displaySync.changeInTessary)).toBeUndefined();
});

describe("team-site panel", () => {
  function host(standing: string, confirmed: boolean, push: Handler = () => ({ state: "done", written: 5, tooLarge: [] })) {
    return fakeHost({
      get_auth_state: () => state(),
      get_team_site_status: () => ({ confirmed, standing }),
      set_team_site_confirmed: (args) => ({ confirmed: args?.confirmed === true, standing }),
      push_inventory: push,
    });
  }

  it.each([
    ["signedOut", en.teamSite.needsSignIn, false],
    ["available", en.teamSite.needsSwitchOn, true],
    ["elevated", null, false],
  ])("standing %s", async (standing, line, confirmShown) => {
    host(standing, false);
    const ui = await mount();
    await waitForRender(() => {
      const text = ui.text("team-site-panel")!;
      expect(text).toContain(en.teamSite.title);
      if (line) expect(text).toContain(line);
      else expect(text).toBe(en.teamSite.title + en.teamSite.intro);
    });
    expect(ui.button(en.teamSite.confirm) !== undefined).toBe(confirmShown);
  });

  it("hides for a build without sign-in", async () => {
    host("notConfigured", true);
    const ui = await mount();
    expect(ui.panel("team-site-panel")).toBeNull();
  });

  it("confirmed with standing available: Sync now shown but disabled", async () => {
    host("available", true);
    const ui = await mount();
    await waitForRender(() => expect(ui.text("team-site-panel")).toContain(en.teamSite.confirmedNote));
    expect(ui.button(en.teamSite.syncNow)!.disabled).toBe(true);
  });

  it("confirms, pushes and turns off", async () => {
    const { calls } = host("on", false);
    const ui = await mount();
    await ui.click(en.teamSite.confirm);
    await waitForRender(() => expect(calls).toContainEqual(["set_team_site_confirmed", { confirmed: true }]));
    await ui.click(en.teamSite.syncNow);
    await waitForRender(() => expect(ui.text("team-site-panel")).toContain(en.teamSite.done));
    await ui.click(en.teamSite.stop);
    await waitForRender(() => {
      expect(calls).toContainEqual(["set_team_site_confirmed", { confirmed: false }]);
      expect(ui.button(en.teamSite.confirm)).toBeDefined();
    });
    expect(ui.text("team-site-panel")).not.toContain(en.teamSite.done);
  });

  it.each<[string, Handler, string | null]>([
    ["tooLarge", () => ({ state: "tooLarge", written: 4, tooLarge: ["installed_software"] }), `${en.teamSite.tooLarge} installed_software`],
    ["rejected", fail("boom"), en.teamSite.error],
    ["notConfirmed", () => ({ state: "notConfirmed", written: 0, tooLarge: [] }), null],
    ["noAccess", () => ({ state: "noAccess", written: 0, tooLarge: [] }), en.teamSite.noAccess],
  ])("a push answering %s", async (_, push, line) => {
    host("on", true, push);
    const ui = await mount();
    await ui.click(en.teamSite.syncNow);
    // The push is over once the host has answered and Sync now is free again.
    await waitForRender(() => answered.includes("push_inventory") && ui.button(en.teamSite.syncNow)?.disabled === false, {
      seen: () => [answered, ui.text("team-site-panel")],
    });
    const outputs = [...ui.panel("team-site-panel")!.querySelectorAll("output")].map((o) => o.textContent);
    expect(outputs).toEqual(line ? [line] : []);
  });

  /** A tenant whose team-site standing moves on with each sign-in and switch-on. */
  function movingTenant(signedIn: boolean) {
    const tenant = { standing: signedIn ? "available" : "signedOut" };
    const account = { name: "Bo", email: "bo@contoso.test" };
    fakeHost({
      get_auth_state: () => state(signedIn ? { account } : {}),
      sign_in: () => {
        tenant.standing = "available";
        return state({ account });
      },
      get_display_sync_status: () => ({ standing: tenant.standing, outcome: null }),
      enable_display_sync: () => {
        tenant.standing = "on";
        return { standing: "on", outcome: null };
      },
      read_display_settings: () => ({ state: "off", values: null }),
      get_team_site_status: () => ({ confirmed: false, standing: tenant.standing }),
    });
  }

  it.each<[string, boolean, string, string, string | null]>([
    ["signing in", false, en.account.signIn, en.teamSite.needsSignIn, en.teamSite.needsSwitchOn],
    ["switching display sync on", true, en.displaySync.switchOn, en.teamSite.needsSwitchOn, null],
  ])("reads its status again after %s on the same page", async (_, signedIn, press, before, after) => {
    movingTenant(signedIn);
    const ui = await mount();
    const teamSite = () => ui.text("team-site-panel") ?? "";
    await waitForRender(() => expect(teamSite()).toContain(before));
    await ui.click(press);
    await waitForRender(() => {
      expect(teamSite()).not.toContain(before);
      if (after) expect(teamSite()).toContain(after);
    });
    expect(ui.button(en.teamSite.confirm)).toBeDefined();
  });

  it("a rejected confirmation shows the failure line", async () => {
    fakeHost({
      get_auth_state: () => state(),
      get_team_site_status: () => ({ confirmed: false, standing: "on" }),
      set_team_site_confirmed: fail("Quillmar could not save that change on this PC."),
    });
    const ui = await mount();
    await ui.click(en.teamSite.confirm);
    await waitForRender(() => expect(ui.alerts()).toEqual([en.teamSite.failed]));
  });
});
