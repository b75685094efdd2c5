import { useQuery, useQueryClient } from "@tanstack/react-query";
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { invoke, type AuthState } from "../bridge";

export type AuthAction = "signIn" | "signOut";

export interface AuthValue {
  state: AuthState | null;
  canSignIn: boolean;
  signedIn: boolean;
  pending: AuthAction | null;
  failed: AuthAction | null;
  signIn: () => void;
  signOut: () => void;
  cancelSignIn: () => void;
}

export type ShellAccount =
  | { kind: "remote"; signOut: () => void; email: string | null; name: string | null }
  | { kind: "local"; signInAvailable: boolean };

const noop = () => {};

const OUTSIDE: AuthValue = {
  state: null,
  canSignIn: false,
  signedIn: false,
  pending: null,
  failed: null,
  signIn: noop,
  signOut: noop,
  cancelSignIn: noop,
};

const AuthContext = createContext<AuthValue>(OUTSIDE);

export const AUTH_QUERY_KEY = ["auth-state"] as const;

/** Who is signed in, as the panels that follow the account compare it: the e-mail, else the name, else none. */
export function signedInWho(state: AuthState | null): string | null {
  return state?.account ? (state.account.email ?? state.account.name ?? null) : null;
}

/** What the shell's account area shows for an auth value. */
export function shellAccountOf(auth: AuthValue): ShellAccount {
  const account = auth.state?.account;
  if (account) return { kind: "remote", signOut: auth.signOut, email: account.email, name: account.name };
  return { kind: "local", signInAvailable: auth.canSignIn };
}

/** Holds the sign-in state and actions for the whole main window. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const query = useQuery({
    queryKey: AUTH_QUERY_KEY,
    queryFn: ({ signal }) => invoke("get_auth_state", undefined, signal),
    retry: false,
    staleTime: Infinity,
  });
  const [signingIn, setSigningIn] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const [failedIn, setFailedIn] = useState(false);
  const [failedOut, setFailedOut] = useState(false);

  const run = useCallback(
    async (command: "sign_in" | "sign_out", setRunning: (on: boolean) => void, setFailed: (on: boolean) => void) => {
      setFailed(false);
      setRunning(true);
      try {
        const answer = await invoke(command);
        client.setQueryData(AUTH_QUERY_KEY, answer);
      } catch {
        setFailed(true);
      } finally {
        setRunning(false);
      }
    },
    [client],
  );

  const signIn = useCallback(() => void run("sign_in", setSigningIn, setFailedIn), [run]);
  const signOut = useCallback(() => void run("sign_out", setSigningOut, setFailedOut), [run]);
  const cancelSignIn = useCallback(() => {
    invoke("cancel_sign_in").catch(() => undefined);
  }, []);

  const state = query.data ?? null;
  const value = useMemo<AuthValue>(
    () => ({
      state,
      canSignIn: state !== null && state.configured === true && state.elevated !== true,
      signedIn: Boolean(state?.account),
      pending: signingIn ? "signIn" : signingOut ? "signOut" : null,
      failed: failedIn ? "signIn" : failedOut ? "signOut" : null,
      signIn,
      signOut,
      cancelSignIn,
    }),
    [state, signingIn, signingOut, failedIn, failedOut, signIn, signOut, cancelSignIn],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  return useContext(AuthContext);
}

export function useShellAccount(): ShellAccount {
  return shellAccountOf(useAuth());
}
