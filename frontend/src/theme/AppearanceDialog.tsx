import { Dialog, Slider, Switch } from "radix-ui";
import { X } from "lucide-react";
import { COLOR_TOKENS, PALETTES, TOKEN_LABELS, schemeOf, tripletToHex, type ColorToken } from "./maths";
import { useTheme } from "./ThemeProvider";
import type { Density, Mode } from "./attributes";

// The design system's own dialog: its labels stay English in every language.

function ColorPicker({ token }: { token: ColorToken }) {
  const theme = useTheme();
  const custom = theme.colors[token];
  const current = custom ?? tripletToHex(PALETTES[schemeOf(theme.resolvedMode, theme.highContrast)][token]);
  const id = `cvt-color-${token}`;
  return (
    <div className="qm-color-row">
      <label htmlFor={id}>{TOKEN_LABELS[token]}</label>
      <code className="cvt-muted">{current}</code>
      <input id={id} type="color" value={current} onChange={(e) => theme.setColor(token, e.target.value)} />
      {custom ? (
        <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label={`Reset ${TOKEN_LABELS[token]}`} onClick={() => theme.resetColor(token)}>
          Reset
        </button>
      ) : null}
    </div>
  );
}

function Choice<T extends string>({ label, value, options, onChange }: { label: string; value: T; options: Array<[T, string]>; onChange: (v: T) => void }) {
  return (
    <fieldset className="qm-choice">
      <legend>{label}</legend>
      <div className="qm-choice-buttons" role="radiogroup" aria-label={label}>
        {options.map(([v, text]) => (
          <button key={v} type="button" role="radio" aria-checked={v === value} className={`cvt-button cvt-button-sm ${v === value ? "" : "cvt-button-outline"}`} onClick={() => onChange(v)}>
            {text}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

function SwitchRow({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="qm-switch-row">
      <span>{label}</span>
      <Switch.Root className="cvt-switch" checked={checked} onCheckedChange={onChange} aria-label={label}>
        <Switch.Thumb className="cvt-switch-thumb" />
      </Switch.Root>
    </label>
  );
}

export function AppearanceDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const theme = useTheme();
  const { min, max, step } = theme.textScaleRange;
  const others = COLOR_TOKENS.filter((t) => t !== "primary" && t !== "secondary");
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="cvt-overlay" />
        <Dialog.Content className="cvt-dialog cvt-dialog-wide" data-testid="appearance-dialog">
          <div className="qm-row qm-space-between">
            <Dialog.Title className="qm-dialog-title">Settings</Dialog.Title>
            <Dialog.Close asChild>
              <button type="button" className="cvt-button cvt-button-ghost cvt-button-sm" aria-label="Close">
                <X size={16} aria-hidden="true" />
              </button>
            </Dialog.Close>
          </div>
          <Dialog.Description className="sr-only">Accessibility and appearance</Dialog.Description>
          <div className="qm-appearance-columns">
            <section>
              <h3>Accessibility</h3>
              <SwitchRow label="High contrast" checked={theme.highContrast} onChange={theme.setHighContrast} />
              <div className="qm-field">
                <span id="cvt-text-size">Text size</span>
                <Slider.Root
                  className="qm-slider"
                  min={min}
                  max={max}
                  step={step}
                  value={[theme.textScale]}
                  onValueChange={(v) => v[0] !== undefined && theme.setTextScale(v[0])}
                  aria-labelledby="cvt-text-size"
                >
                  <Slider.Track className="qm-slider-track">
                    <Slider.Range className="qm-slider-range" />
                  </Slider.Track>
                  <Slider.Thumb className="qm-slider-thumb" aria-label="Text size" />
                </Slider.Root>
                <span className="cvt-muted">{Math.round(theme.textScale * 100)}%</span>
              </div>
              <Choice<Density>
                label="Density"
                value={theme.density}
                options={[["compact", "Compact"], ["normal", "Normal"], ["comfortable", "Comfortable"]]}
                onChange={theme.setDensity}
              />
              <SwitchRow label="Reduce motion" checked={theme.motion === "none"} onChange={(on) => theme.setMotion(on ? "none" : "normal")} />
              {theme.prefersReducedMotion ? <p className="cvt-muted">Reduced motion: on (device setting)</p> : null}
            </section>
            <section>
              <h3>Appearance</h3>
              <Choice<Mode> label="Mode" value={theme.mode} options={[["light", "Light"], ["dark", "Dark"], ["system", "System"]]} onChange={theme.setMode} />
              <label className="qm-field">
                <span>Light theme</span>
                <select className="cvt-input" value={theme.lightStyle} onChange={(e) => theme.setLightStyle(e.target.value as "soft" | "daylight")}>
                  <option value="soft">Soft</option>
                  <option value="daylight">Light</option>
                </select>
              </label>
              <label className="qm-field">
                <span>Dark theme</span>
                <select className="cvt-input" value={theme.darkStyle} onChange={(e) => theme.setDarkStyle(e.target.value as "standard" | "black")}>
                  <option value="standard">Dark</option>
                  <option value="black">Black</option>
                </select>
              </label>
              <fieldset className="qm-colors">
                <legend>Colors</legend>
                <ColorPicker token="primary" />
                <ColorPicker token="secondary" />
                <hr />
                {others.map((token) => (
                  <ColorPicker key={token} token={token} />
                ))}
                <button type="button" className="cvt-button cvt-button-outline cvt-button-sm" onClick={theme.resetAllColors}>
                  Reset all colors
                </button>
              </fieldset>
            </section>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
