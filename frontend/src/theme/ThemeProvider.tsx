import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  ATTRIBUTE_NAMES,
  DEFAULT_ATTRIBUTES,
  SYNCED_AT_KEY,
  SYNC_SET,
  THEME_PREFIX,
  checkValue,
  readStoredText,
  storedText,
  type AttributeName,
  type DarkStyle,
  type Density,
  type LightStyle,
  type Mode,
  type Motion,
  type MotionStyle,
  type ThemeAttributes,
  type Vision,
} from "./attributes";
import {
  COLOR_TOKENS,
  MOTION_PRESETS,
  MOTION_VARIABLES,
  PALETTES,
  SERIES,
  TEXT_SCALE,
  foregroundFor,
  hexToTriplet,
  mutedAllowed,
  normaliseHex,
  randomEntrance,
  schemeOf,
  shiftSeriesColor,
  shiftTriplet,
  type ColorToken,
} from "./maths";
import { readLocal, writeLocal } from "../app/storage";
import { cleanSyncedSet, mergeWithCopy, parseSyncedAt, type SyncStore } from "./sync";

export type SyncStatus = "off" | "syncing" | "synced" | "unreachable";

export interface ThemeValue {
  mode: Mode;
  resolvedMode: "light" | "dark";
  colors: Partial<Record<ColorToken, string>>;
  appliedColors: Partial<Record<ColorToken, string>>;
  density: Density;
  highContrast: boolean;
  textScale: number;
  textScaleRange: { min: number; max: number; step: number };
  motion: Motion;
  motionStyle: MotionStyle;
  rainbowActive: boolean;
  vision: Vision;
  lightStyle: LightStyle;
  darkStyle: DarkStyle;
  prefersReducedMotion: boolean;
  hydrated: boolean;
  syncStatus: SyncStatus;
}

/** The setters never change identity, so components that only change the theme never redraw with it. */
export interface ThemeActions {
  setMode: (mode: Mode) => void;
  setColor: (token: ColorToken, color: string) => void;
  resetColor: (token: ColorToken) => void;
  resetAllColors: () => void;
  setDensity: (density: Density) => void;
  setHighContrast: (on: boolean) => void;
  setTextScale: (scale: number) => void;
  setMotion: (motion: Motion) => void;
  setMotionStyle: (style: MotionStyle) => void;
  setRainbowActive: (on: boolean) => void;
  setVision: (vision: Vision) => void;
  setLightStyle: (style: LightStyle) => void;
  setDarkStyle: (style: DarkStyle) => void;
}

export type ThemeContextValue = ThemeValue & ThemeActions;

const ThemeValueContext = createContext<ThemeValue | null>(null);
const ThemeActionsContext = createContext<ThemeActions | null>(null);

const RAINBOW_TICK_MS = Math.round(60_000 / 360);
const SYNC_DELAY_MS = 800;
const FOCUS_AFTER_OK_MS = 15_000;
const FOCUS_AFTER_FAILURE_MS = 60_000;

function readAll(): ThemeAttributes {
  const attributes: ThemeAttributes = { ...DEFAULT_ATTRIBUTES };
  for (const name of ATTRIBUTE_NAMES) {
    const value = readStoredText(name, readLocal(THEME_PREFIX + name));
    if (value !== undefined) (attributes as unknown as Record<string, unknown>)[name] = value;
  }
  return attributes;
}

function useMedia(query: string): boolean {
  const [matches, setMatches] = useState(() => typeof window !== "undefined" && !!window.matchMedia?.(query).matches);
  useEffect(() => {
    const list = window.matchMedia?.(query);
    if (!list) return;
    const onChange = () => setMatches(list.matches);
    onChange();
    list.addEventListener("change", onChange);
    return () => list.removeEventListener("change", onChange);
  }, [query]);
  return matches;
}

/** What a removed or invalid value from the other window turns into. */
const RESET_ON_REMOVAL: Partial<ThemeAttributes> = {
  vision: "none",
  lightStyle: "soft",
  darkStyle: "standard",
  motionStyle: "auto",
  colors: {},
  motion: null,
};

type Entrance = string;

function useEntrance(motion: Motion, motionStyle: MotionStyle, prefersReducedMotion: boolean): Entrance {
  const seed = useRef(Math.floor(Math.random() * 2 ** 31));
  return useMemo(() => {
    if (prefersReducedMotion || motion === "none") return "none";
    if (motion === "normal") return "build";
    switch (motionStyle) {
      case "none":
        return "none";
      case "auto":
        return "per-element";
      case "random":
        return randomEntrance(seed.current);
      default:
        return motionStyle;
    }
  }, [prefersReducedMotion, motion, motionStyle]);
}

/** Rainbow: turn the hues a degree at a time; off puts them back. */
function useRainbowShift(active: boolean): number {
  const [shift, setShift] = useState(0);
  useEffect(() => {
    if (!active) {
      setShift(0);
      return;
    }
    const timer = setInterval(() => setShift((s) => (s + 1) % 360), RAINBOW_TICK_MS);
    return () => clearInterval(timer);
  }, [active]);
  return shift;
}

interface Applied {
  attributes: ThemeAttributes;
  resolvedMode: "light" | "dark";
  motion: Motion;
  entrance: Entrance;
  shift: number;
  prefersReducedMotion: boolean;
}

/** Writes the theme onto the document element as attributes and colour variables. */
function useDocumentTheme({ attributes, resolvedMode, motion, entrance, shift, prefersReducedMotion }: Applied): void {
  useEffect(() => {
    const root = document.documentElement;
    const appliedColors = attributes.colors;
    const setAttr = (name: string, value: string | null) =>
      value === null ? root.removeAttribute(name) : root.setAttribute(name, value);
    setAttr("data-theme", attributes.mode === "system" ? null : resolvedMode);
    setAttr("data-density", attributes.density);
    setAttr("data-light", attributes.lightStyle === "soft" ? null : attributes.lightStyle);
    setAttr("data-dark", attributes.darkStyle === "standard" ? null : attributes.darkStyle);
    setAttr("data-vision", attributes.vision === "none" ? null : attributes.vision);
    setAttr("data-contrast", attributes.highContrast ? "high" : null);
    setAttr("data-motion", prefersReducedMotion || motion === "none" ? "none" : motion);
    setAttr("data-motion-style", entrance);
    root.style.setProperty("--text-size-scale", String(attributes.textScale));

    const scheme = schemeOf(resolvedMode, attributes.highContrast);
    for (const token of COLOR_TOKENS) {
      const hex = appliedColors[token];
      const allowed = hex !== undefined && (token !== "muted" || mutedAllowed(hex, resolvedMode));
      const rainbowing = shift !== 0 && token !== "sidebar" && !attributes.highContrast;
      if (rainbowing) {
        const base = allowed ? hexToTriplet(hex) : PALETTES[scheme][token];
        root.style.setProperty(`--${token}`, shiftTriplet(base, shift));
      } else if (allowed) {
        root.style.setProperty(`--${token}`, hexToTriplet(hex));
      } else {
        root.style.removeProperty(`--${token}`);
      }
      if (allowed && token !== "muted") root.style.setProperty(`--${token}-foreground`, foregroundFor(hex));
      else root.style.removeProperty(`--${token}-foreground`);
    }
    SERIES[scheme].colors.forEach((color, i) => {
      const name = `--viz-series-${i + 1}`;
      if (shift === 0) root.style.removeProperty(name);
      else root.style.setProperty(name, shiftSeriesColor(color, shift, scheme));
    });
    const preset = MOTION_PRESETS[prefersReducedMotion ? "none" : motion];
    MOTION_VARIABLES.forEach((name, i) => root.style.setProperty(name, preset[i]!));
  }, [attributes, resolvedMode, motion, entrance, shift, prefersReducedMotion]);
}

/** Per-element entrances: every motion block gets its own style, including ones added later. */
function usePerElementEntrances(entrance: Entrance): void {
  useEffect(() => {
    if (entrance !== "per-element") return;
    const styles = ["fly-in", "twirl", "wipe", "zoom", "bounce", "spiral-in", "drop", "fade-up"];
    const mark = (el: Element) => {
      if (!el.hasAttribute("data-motion-entrance")) {
        el.setAttribute("data-motion-entrance", styles[Math.floor(Math.random() * styles.length)]!);
      }
    };
    document.querySelectorAll("[data-motion-block]").forEach(mark);
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => {
          if (!(node instanceof Element)) return;
          if (node.hasAttribute("data-motion-block")) mark(node);
          node.querySelectorAll("[data-motion-block]").forEach(mark);
        });
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    return () => {
      observer.disconnect();
      document.querySelectorAll("[data-motion-entrance]").forEach((el) => el.removeAttribute("data-motion-entrance"));
    };
  }, [entrance]);
}

/**
 * Keeps the attributes in step with a synced copy: reads it on start and on waking,
 * merges by time, and writes back what is newer here. Answers the status and the
 * call that schedules a sync after a local change.
 */
function useThemeSync(
  syncStore: SyncStore | null | undefined,
  attributesRef: { readonly current: ThemeAttributes },
  setAttributes: (next: ThemeAttributes) => void,
): { syncStatus: SyncStatus; scheduleSync: () => void } {
  const [syncStatus, setSyncStatus] = useState<SyncStatus>("off");
  const storeRef = useRef<SyncStore | null | undefined>(syncStore);
  storeRef.current = syncStore;
  const syncState = useRef({ running: false, again: false, lastEnded: 0, lastFailed: false, timer: 0 as unknown as ReturnType<typeof setTimeout> | 0 });

  const runSync = useCallback(async () => {
    const state = syncState.current;
    if (state.running) {
      state.again = true;
      return;
    }
    state.running = true;
    try {
      do {
        state.again = false;
        const store = storeRef.current;
        if (!store) break;
        setSyncStatus("syncing");
        try {
          const copy = await store.read();
          const now = Date.now();
          const cleaned = cleanSyncedSet(copy, now);
          const times = parseSyncedAt(readLocal(SYNCED_AT_KEY));
          const result = mergeWithCopy(attributesRef.current, times, cleaned);
          const takenNames = Object.keys(result.taken) as AttributeName[];
          if (takenNames.length > 0) {
            const next = { ...attributesRef.current } as unknown as Record<string, unknown>;
            for (const name of takenNames) {
              const { at, value } = result.taken[name]!;
              next[name] = value;
              writeLocal(THEME_PREFIX + name, storedText(name, value as never));
              times[name] = at;
            }
            writeLocal(SYNCED_AT_KEY, JSON.stringify(times));
            setAttributes(next as unknown as ThemeAttributes);
          }
          if (result.writeBack && store.write) {
            const sets = { ...(copy?.sets ?? {}), [SYNC_SET]: result.writeBack };
            await store.write({ sets, version: 1 });
          }
          state.lastFailed = false;
          setSyncStatus("synced");
        } catch {
          state.lastFailed = true;
          setSyncStatus("unreachable");
        }
        state.lastEnded = Date.now();
      } while (state.again);
    } finally {
      state.running = false;
    }
  }, [attributesRef, setAttributes]);

  const scheduleSync = useCallback(() => {
    if (!storeRef.current) return;
    const state = syncState.current;
    if (state.timer) clearTimeout(state.timer);
    state.timer = setTimeout(() => {
      state.timer = 0;
      void runSync();
    }, SYNC_DELAY_MS);
  }, [runSync]);

  useEffect(() => {
    if (!syncStore) {
      setSyncStatus("off");
      return;
    }
    void runSync();
    const onWake = () => {
      if (document.visibilityState === "hidden") return;
      const state = syncState.current;
      const wait = state.lastFailed ? FOCUS_AFTER_FAILURE_MS : FOCUS_AFTER_OK_MS;
      if (Date.now() - state.lastEnded >= wait) void runSync();
    };
    window.addEventListener("focus", onWake);
    document.addEventListener("visibilitychange", onWake);
    const state = syncState.current;
    return () => {
      window.removeEventListener("focus", onWake);
      document.removeEventListener("visibilitychange", onWake);
      if (state.timer) clearTimeout(state.timer);
      state.timer = 0;
    };
  }, [syncStore, runSync]);

  return { syncStatus, scheduleSync };
}

/** The other window changed an attribute: take it over, write nothing back. */
function useOtherWindowChanges(setAttributes: (change: (current: ThemeAttributes) => ThemeAttributes) => void): void {
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (!event.key || !event.key.startsWith(THEME_PREFIX) || event.key === SYNCED_AT_KEY) return;
      const name = event.key.slice(THEME_PREFIX.length) as AttributeName;
      if (!ATTRIBUTE_NAMES.includes(name)) return;
      const value = readStoredText(name, event.newValue);
      setAttributes((current) => {
        if (value !== undefined) return { ...current, [name]: value };
        if (name in RESET_ON_REMOVAL) return { ...current, [name]: RESET_ON_REMOVAL[name as keyof typeof RESET_ON_REMOVAL] };
        return current;
      });
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [setAttributes]);
}

function useActionSet(
  attributesRef: { readonly current: ThemeAttributes },
  setAttributes: (change: (current: ThemeAttributes) => ThemeAttributes) => void,
  scheduleSync: () => void,
): ThemeActions {
  return useMemo<ThemeActions>(() => {
    const set = <K extends AttributeName>(name: K, raw: ThemeAttributes[K]) => {
      const value = checkValue(name, raw);
      if (value === undefined) return;
      setAttributes((current) => ({ ...current, [name]: value }));
      writeLocal(THEME_PREFIX + name, storedText(name, value));
      const times = parseSyncedAt(readLocal(SYNCED_AT_KEY));
      times[name] = Date.now();
      writeLocal(SYNCED_AT_KEY, JSON.stringify(times));
      scheduleSync();
    };
    return {
      setMode: (mode) => set("mode", mode),
      setColor: (token, color) => {
        const hex = normaliseHex(color);
        if (hex) set("colors", { ...attributesRef.current.colors, [token]: hex });
      },
      resetColor: (token) => {
        const next = { ...attributesRef.current.colors };
        delete next[token];
        set("colors", next);
      },
      resetAllColors: () => set("colors", {}),
      setDensity: (density) => set("density", density),
      setHighContrast: (on) => set("highContrast", on),
      setTextScale: (scale) => set("textScale", scale),
      setMotion: (m) => set("motion", m),
      setMotionStyle: (style) => set("motionStyle", style),
      setRainbowActive: (on) => set("rainbow", on),
      setVision: (vision) => set("vision", vision),
      setLightStyle: (style) => set("lightStyle", style),
      setDarkStyle: (style) => set("darkStyle", style),
    };
  }, [attributesRef, setAttributes, scheduleSync]);
}

export function ThemeProvider({ children, syncStore }: { children: ReactNode; syncStore?: SyncStore | null }) {
  const [attributes, setAttributes] = useState<ThemeAttributes>(DEFAULT_ATTRIBUTES);
  const [hydrated, setHydrated] = useState(false);
  const prefersDark = useMedia("(prefers-color-scheme: dark)");
  const prefersReducedMotion = useMedia("(prefers-reduced-motion: reduce)");
  const attributesRef = useRef(attributes);
  attributesRef.current = attributes;

  useEffect(() => {
    setAttributes(readAll());
    setHydrated(true);
  }, []);

  const resolvedMode: "light" | "dark" =
    attributes.mode === "system" ? (prefersDark ? "dark" : "light") : attributes.mode;
  const motion: Motion = attributes.motion ?? (prefersReducedMotion ? "none" : "normal");
  const rainbowActive = attributes.rainbow && !prefersReducedMotion;
  const entrance = useEntrance(motion, attributes.motionStyle, prefersReducedMotion);
  const shift = useRainbowShift(rainbowActive);

  useDocumentTheme({ attributes, resolvedMode, motion, entrance, shift, prefersReducedMotion });
  usePerElementEntrances(entrance);
  const { syncStatus, scheduleSync } = useThemeSync(syncStore, attributesRef, setAttributes);
  useOtherWindowChanges(setAttributes);
  const actions = useActionSet(attributesRef, setAttributes, scheduleSync);

  const value = useMemo<ThemeValue>(
    () => ({
      mode: attributes.mode,
      resolvedMode,
      colors: attributes.colors,
      appliedColors: attributes.colors,
      density: attributes.density,
      highContrast: attributes.highContrast,
      textScale: attributes.textScale,
      textScaleRange: { ...TEXT_SCALE },
      motion,
      motionStyle: attributes.motionStyle,
      rainbowActive,
      vision: attributes.vision,
      lightStyle: attributes.lightStyle,
      darkStyle: attributes.darkStyle,
      prefersReducedMotion,
      hydrated,
      syncStatus,
    }),
    [attributes, resolvedMode, motion, rainbowActive, prefersReducedMotion, hydrated, syncStatus],
  );

  return (
    <ThemeActionsContext.Provider value={actions}>
      <ThemeValueContext.Provider value={value}>
        <VisionFilters />
        {children}
      </ThemeValueContext.Provider>
    </ThemeActionsContext.Provider>
  );
}

/** The theme in effect; redraws the caller whenever it changes. */
export function useThemeValue(): ThemeValue {
  const context = useContext(ThemeValueContext);
  if (!context) throw new Error("useThemeValue must be called within a <ThemeProvider>");
  return context;
}

/** The theme's setters; stable, so callers that only change the theme do not redraw with it. */
export function useThemeActions(): ThemeActions {
  const context = useContext(ThemeActionsContext);
  if (!context) throw new Error("useThemeActions must be called within a <ThemeProvider>");
  return context;
}

/** Both halves, for components that show the theme and change it. */
export function useTheme(): ThemeContextValue {
  const value = useThemeValue();
  const actions = useThemeActions();
  return useMemo(() => ({ ...value, ...actions }), [value, actions]);
}

const VISION_MATRICES: Record<Exclude<Vision, "none">, string> = {
  protanopia: "0.152286 1.052583 -0.204868 0 0 0.114503 0.786281 0.099216 0 0 -0.003882 -0.048116 1.051998 0 0 0 0 0 1 0",
  deuteranopia: "0.367322 0.860646 -0.227968 0 0 0.280085 0.672501 0.047413 0 0 -0.01182 0.04294 0.968881 0 0 0 0 0 1 0",
  tritanopia: "1.255528 -0.076749 -0.178779 0 0 -0.078411 0.930809 0.147602 0 0 0.004733 0.691367 0.3039 0 0 0 0 0 1 0",
  achromatopsia: "0.2126 0.7152 0.0722 0 0 0.2126 0.7152 0.0722 0 0 0.2126 0.7152 0.0722 0 0 0 0 0 1 0",
};

function VisionFilters() {
  return (
    <svg id="cvt-vision-filters" aria-hidden="true" width="0" height="0" className="cvt-hidden-svg">
      {Object.entries(VISION_MATRICES).map(([kind, matrix]) => (
        <filter key={kind} id={`cvt-vision-${kind}`} colorInterpolationFilters="linearRGB">
          <feColorMatrix type="matrix" values={matrix} />
        </filter>
      ))}
    </svg>
  );
}
