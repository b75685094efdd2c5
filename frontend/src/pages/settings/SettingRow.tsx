import { Dialog, Switch } from "radix-ui";
import { useEffect, useRef, useState } from "react";
import { useConfig } from "../../data/layoutStore";
import { useLanguage, useTranslations } from "../../i18n/I18nProvider";
import { booleanInEffect, type SettingDefinition } from "../../settings/definitions";
import { resolveOptions } from "../../settings/document";
import { formatDate } from "../../settings/display";
import { useSettings } from "../../settings/SettingsProvider";
import { looksLikeBrokenJson, timeFormatFor } from "./pages";

const SAMPLE_DATE = new Date(2026, 2, 25, 13, 45, 30);

interface ControlProps {
  definition: SettingDefinition;
  value: string;
  label: string;
  save: (value: string) => void;
}

function DropdownControl({ definition, value, save }: ControlProps) {
  const t = useTranslations();
  const language = useLanguage();
  const { settings } = useSettings();
  const translated = (t.settingOptions as Record<string, Record<string, string> | undefined>)[definition.key];
  const options = resolveOptions(definition, (key) => settings[key]).map(({ value: v, name }) => ({
    value: v,
    label: definition.optionNaming === "sample-date" ? formatDate(SAMPLE_DATE, v, language) : (translated?.[v] ?? name ?? v),
  }));
  return (
    <select className="cvt-input qm-setting-select" aria-labelledby={`setting-label-${definition.key}`} value={value} onChange={(e) => save(e.target.value)}>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

function TimeFormatControl({ value, label, save }: ControlProps) {
  const t = useTranslations();
  const { settings, setSetting } = useSettings();
  const remembered = useRef<string | null>(null);
  const hour12 = value.startsWith("hh");
  const seconds = value.includes(":ss");
  const change = (nextHour12: boolean, nextSeconds: boolean) => {
    save(timeFormatFor(nextHour12, nextSeconds));
    const granularity = settings.TIME_GRANULARITY;
    if (!seconds && nextSeconds) {
      if (granularity && granularity !== "second") remembered.current = granularity;
      void setSetting("TIME_GRANULARITY", "second");
    } else if (seconds && !nextSeconds && remembered.current) {
      if (settings.TIME_GRANULARITY === "second") void setSetting("TIME_GRANULARITY", remembered.current);
      remembered.current = null;
    }
  };
  const clock = t.settingInputs.timeFormat;
  return (
    <div className="cvt-card qm-time-format">
      <div className="qm-field">
        <span>{clock.clockFormat}</span>
        <div role="radiogroup" aria-label={`${label}: ${clock.clockFormat}`} className="qm-choice-buttons">
          {[
            [true, clock.hour12],
            [false, clock.hour24],
          ].map(([is12, text]) => (
            <button
              key={String(is12)}
              type="button"
              role="radio"
              aria-checked={hour12 === is12}
              className={`cvt-button cvt-button-sm ${hour12 === is12 ? "" : "cvt-button-outline"}`}
              onClick={() => hour12 !== is12 && change(is12 as boolean, seconds)}
            >
              {text as string}
            </button>
          ))}
        </div>
      </div>
      <label className="qm-switch-row">
        <span>{clock.showSeconds}</span>
        <Switch.Root className="cvt-switch" checked={seconds} onCheckedChange={(on) => change(hour12, on)} aria-label={clock.showSeconds}>
          <Switch.Thumb className="cvt-switch-thumb" />
        </Switch.Root>
      </label>
    </div>
  );
}

function BooleanControl({ definition, value, save }: ControlProps) {
  // The switch shows what the readers of the setting will do with the value.
  const on = booleanInEffect(definition.key, value);
  return (
    <Switch.Root
      className="cvt-switch"
      checked={on}
      onCheckedChange={(checked) => save(checked ? "true" : "false")}
      aria-labelledby={`setting-label-${definition.key}`}
      data-testid={`switch-${definition.key}`}
    >
      <Switch.Thumb className="cvt-switch-thumb" />
    </Switch.Root>
  );
}

function BlobControl({ definition, value, save }: ControlProps) {
  const t = useTranslations();
  const [text, setText] = useState(value);
  const pendingText = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saveRef = useRef(save);
  saveRef.current = save;

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (pendingText.current !== null) {
      const next = pendingText.current;
      pendingText.current = null;
      saveRef.current(next);
    }
  };
  // Hand over what was typed when the row goes away (for example when the filter hides it).
  useEffect(() => () => flush(), []);
  // A value saved from elsewhere (restore default, another window) shows unless an edit is pending.
  useEffect(() => {
    if (pendingText.current === null) setText(value);
  }, [value]);

  const broken = looksLikeBrokenJson(text);
  return (
    <>
      <textarea
        className="cvt-input qm-textarea"
        rows={8}
        value={text}
        aria-labelledby={`setting-label-${definition.key}`}
        aria-invalid={broken ? "true" : undefined}
        aria-describedby={broken ? `setting-json-${definition.key}` : undefined}
        onChange={(e) => {
          setText(e.target.value);
          pendingText.current = e.target.value;
          if (timer.current) clearTimeout(timer.current);
          timer.current = setTimeout(flush, 600);
        }}
        onBlur={flush}
      />
      {broken ? (
        <p id={`setting-json-${definition.key}`} className="cvt-alert-text qm-small">
          {t.nav.settings.invalidJson}
        </p>
      ) : null}
    </>
  );
}

// The layout store owns the layout: resetting through it also lifts its hold on writes.
function ActionControl(_props: ControlProps) {
  const t = useTranslations();
  const { resetToDefault } = useConfig();
  const [open, setOpen] = useState(false);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger asChild>
        <button type="button" className="cvt-button cvt-button-outline">
          {t.nav.settings.layoutReset}
        </button>
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="cvt-overlay" />
        <Dialog.Content className="cvt-dialog" role="alertdialog">
          <Dialog.Title className="qm-dialog-title">{t.nav.settings.layoutResetTitle}</Dialog.Title>
          <Dialog.Description>{t.nav.settings.layoutResetBody}</Dialog.Description>
          <div className="qm-row qm-end">
            <Dialog.Close asChild>
              <button type="button" className="cvt-button cvt-button-outline">
                {t.nav.settings.layoutResetCancel}
              </button>
            </Dialog.Close>
            <button
              type="button"
              className="cvt-button cvt-button-destructive"
              onClick={() => {
                resetToDefault();
                setOpen(false);
              }}
            >
              {t.nav.settings.layoutResetConfirm}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** One setting: its label, the control for its type, restore-default, notice and save failure. */
export function SettingRow({ definition, label }: { definition: SettingDefinition; label: string }) {
  const t = useTranslations();
  const { settings, setSetting } = useSettings();
  const inEffect = settings[definition.key] ?? definition.default ?? "";
  const [shown, setShown] = useState(inEffect);
  const [failed, setFailed] = useState(false);
  const [version, setVersion] = useState(0);
  const saves = useRef(0);

  useEffect(() => setShown(inEffect), [inEffect]);

  const save = (value: string) => {
    const text = String(value);
    const mine = ++saves.current;
    void setSetting(definition.key, text).then((ok) => {
      if (mine !== saves.current) return;
      if (ok) {
        setFailed(false);
        setShown(text);
      } else {
        setFailed(true);
        setShown(inEffectRef.current);
        setVersion((v) => v + 1);
      }
    });
  };
  const inEffectRef = useRef(inEffect);
  inEffectRef.current = inEffect;

  const isTimeFormat = definition.control === "time-format";
  const wide = definition.type === "blob" || definition.form === "long" || isTimeFormat;
  const props: ControlProps = { definition, value: shown, label, save };
  let control;
  if (isTimeFormat) control = <TimeFormatControl {...props} />;
  else if (definition.type === "dropdown") control = <DropdownControl {...props} />;
  else if (definition.type === "boolean") control = <BooleanControl {...props} />;
  else if (definition.type === "blob") control = <BlobControl {...props} />;
  else if (definition.type === "action") control = <ActionControl {...props} />;
  else control = <span>{t.nav.settings.unsupportedType}</span>;

  const notice = (t.settingNotices as Record<string, string | undefined>)[definition.key];
  const showRestore = definition.type !== "action" && shown !== (definition.default ?? "");

  return (
    <div className={`qm-setting-row ${wide ? "qm-setting-wide" : ""}`} data-testid={`setting-${definition.key}`}>
      <div className="qm-setting-main">
        <label id={`setting-label-${definition.key}`} className="qm-setting-label">
          {label}
        </label>
        <div className="qm-setting-control" key={version}>
          {control}
        </div>
      </div>
      {showRestore ? (
        <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm qm-restore" onClick={() => save(definition.default)}>
          {t.nav.settings.restoreDefault}
        </button>
      ) : null}
      {notice ? (
        <p id={`setting-notice-${definition.key}`} className="cvt-muted qm-small">
          {notice}
        </p>
      ) : null}
      {failed ? (
        <p role="alert" className="cvt-alert-text qm-small">
          {t.nav.settings.saveFailed}
        </p>
      ) : null}
    </div>
  );
}
