// A plain page for builds without the front-end: a title bar that works and the
// answers of a few commands, so the window and the bridge can be checked.
const bridge = window.__quillmar;
const root = document.getElementById('root');

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, v);
  for (const c of children) node.append(c);
  return node;
}

const out = el('pre', { id: 'answers' });
const bar = el('header', {}, el('h1', {}, 'Quillmar'));
let maximizeButton = null;
for (const [text, action] of [
  ['Alerts', () => bridge.invoke('focus_alert_window')],
  ['_', () => bridge.window.minimize()],
  ['[ ]', () => bridge.window.toggleMaximize()],
  ['x', () => bridge.window.close()],
]) {
  const b = el('button', { type: 'button' }, text);
  b.addEventListener('click', (e) => { e.stopPropagation(); action().catch(report('button')); });
  bar.append(b);
  if (text === '[ ]') maximizeButton = b;
}
bar.addEventListener('mousedown', (e) => { if (e.target === bar || e.target.tagName === 'H1') bridge.window.startDragging(); });
root.append(bar, el('main', {}, el('p', {}, 'The front-end is not part of this build.'), out));

function report(name) {
  return (value) => {
    const line = `${name}: ${JSON.stringify(value)}`;
    out.textContent += line + '\n';
    console.log('quillmar-page ' + line);
  };
}

bridge.listen('navigate-to-page', report('navigate-to-page'));
bridge.listen('snap-overlay-state', report('snap-overlay-state'));

// The snap-layout overlay sits over the maximize button, measured in physical pixels.
function placeSnapOverlay() {
  const r = maximizeButton.getBoundingClientRect();
  const scale = window.devicePixelRatio || 1;
  const rect = { x: Math.round(r.left * scale), y: Math.round(r.top * scale),
                 width: Math.round(r.width * scale), height: Math.round(r.height * scale) };
  bridge.invoke('set_snap_overlay', rect).then(
    (answer) => report('set_snap_overlay')({ ...rect, answer }), report('set_snap_overlay failed'));
}
placeSnapOverlay();
window.addEventListener('resize', placeSnapOverlay);
bridge.listen('alerts-changed', report('alerts-changed'));
for (const command of ['get_startup_page', 'is_updater_enabled']) {
  bridge.invoke(command).then(report(command), report(command + ' failed'));
}

// The page's own safety checks, shown with the answers: an inline script must
// not run and the object prototype must stay frozen.
const inline = document.createElement('script');
inline.textContent = 'window.__quillmarInlineRan = true;';
document.head.append(inline);
report('inline script blocked')(window.__quillmarInlineRan !== true);
try { Object.prototype.__quillmarProbe = 1; } catch (e) { /* strict mode throws on a frozen prototype */ }
report('prototype frozen')(Object.isFrozen(Object.prototype) && !('__quillmarProbe' in {}));
