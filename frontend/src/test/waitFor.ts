// Waiting in tests: look again and again for the state a test expects, never sleep a set time.
import { act } from "react";

/** How long a state may take to arrive: enough for a busy build machine with two cores. */
export const PATIENCE_MS = 60_000;

const STEP_MS = 5;

// Taken before any test fakes the clock, so the deadline and the steps keep real time.
const realSetTimeout = globalThis.setTimeout;
const realNow = performance.now.bind(performance);

const step = () => new Promise<void>((resolve) => realSetTimeout(resolve, STEP_MS));

/** One step in which React may render and run effects. */
export const renderStep = () =>
  act(async () => {
    await step();
  });

export interface WaitOptions {
  timeout?: number;
  /** What to report as last seen when the check answers only true or false. */
  seen?: () => unknown;
  /** Lets the code under test go on between two looks. */
  pause?: () => Promise<unknown>;
}

function shown(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * Looks until `check` neither throws nor answers false, and hands back its answer.
 * At the deadline it fails with what the last look saw: the last assertion's own
 * message, or `seen` for a check that answers a plain false.
 */
export async function waitFor<T>(check: () => T | Promise<T>, options: WaitOptions = {}): Promise<Exclude<T, false>> {
  const timeout = options.timeout ?? PATIENCE_MS;
  const pause = options.pause ?? step;
  const deadline = realNow() + timeout;
  for (;;) {
    let failure: unknown;
    try {
      const answer = await check();
      if (answer !== false) return answer as Exclude<T, false>;
      failure = undefined;
    } catch (error) {
      failure = error;
    }
    if (realNow() > deadline) {
      const prefix = `still not there after ${timeout} ms`;
      if (failure instanceof Error) {
        failure.message = `${prefix}: ${failure.message}`;
        throw failure;
      }
      if (failure !== undefined) throw new Error(`${prefix}: ${shown(failure)}`);
      throw new Error(`${prefix}; last saw ${options.seen ? shown(options.seen()) : "false"}`);
    }
    await pause();
  }
}

/** `waitFor` for a mounted React tree: each pause lets it render. */
export const waitForRender = <T>(check: () => T | Promise<T>, options: Omit<WaitOptions, "pause"> = {}) =>
  waitFor(check, { ...options, pause: renderStep });
