import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  DEFAULT_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
  TEXT_TABLES,
  matchLanguage,
  platformLanguages,
  resolveLanguage,
  type LanguageCode,
  type Texts,
} from "./languages";
import { readLocal, writeLocal } from "../app/storage";

interface LanguageContextValue {
  language: LanguageCode;
  texts: Texts;
  setLanguage: (code: string) => void;
}

/** Builds the language provider and its hooks over a set of text tables. */
export function createI18n(tables: Record<LanguageCode, Texts>, defaultCode: LanguageCode, storageKey: string) {
  const Context = createContext<LanguageContextValue | null>(null);

  function LanguageProvider({ children }: { children: ReactNode }) {
    const [language, setCurrent] = useState<LanguageCode>(() => resolveLanguage(platformLanguages()));

    useEffect(() => {
      const stored = matchLanguage(readLocal(storageKey));
      if (stored) setCurrent(stored);
    }, []);

    useEffect(() => {
      document.documentElement.lang = language;
    }, [language]);

    const setLanguage = useCallback((code: string) => {
      const matched = matchLanguage(code);
      if (!matched) return;
      setCurrent(matched);
      writeLocal(storageKey, matched);
    }, []);

    const value = useMemo(
      () => ({ language, texts: tables[language], setLanguage }),
      [language, setLanguage],
    );
    return <Context.Provider value={value}>{children}</Context.Provider>;
  }

  function useTranslations(): Texts {
    const context = useContext(Context);
    if (!context) {
      throw new Error(
        "useTranslations must be used within a LanguageProvider, ServerTranslationProvider or TranslationProvider",
      );
    }
    return context.texts;
  }

  function useOptionalTranslations(): Texts {
    return useContext(Context)?.texts ?? tables[defaultCode];
  }

  function useSetLanguage(): (code: string) => void {
    const context = useContext(Context);
    if (!context) throw new Error("useSetLanguage must be used within a LanguageProvider");
    return context.setLanguage;
  }

  function useLanguage(): LanguageCode {
    return useContext(Context)?.language ?? defaultCode;
  }

  return { LanguageProvider, useTranslations, useOptionalTranslations, useSetLanguage, useLanguage };
}

export const { LanguageProvider, useTranslations, useOptionalTranslations, useSetLanguage, useLanguage } = createI18n(
  TEXT_TABLES,
  DEFAULT_LANGUAGE,
  LANGUAGE_STORAGE_KEY,
);
