// The alerts window's plain page: shows itself, reads the alert list and
// checks that the host refuses what this window may not call.
const bridge = window.__quillmar;
const root = document.getElementById('root');
const out = document.createElement('pre');
out.className = 'alertsContainer';
root.append(out);

function report(name) {
  return (value) => {
    const line = `${name}: ${JSON.stringify(value)}`;
    out.textContent += line + '\n';
    console.log('quillmar-page ' + line);
  };
}

bridge.window.show().catch(report('show failed'));
bridge.listen('alerts-changed', () => bridge.invoke('get_alert_data').then(report('get_alert_data'), report('get_alert_data failed')));
bridge.invoke('is_always_on_top').then(report('is_always_on_top'), report('is_always_on_top failed'));
// Not granted to this window: must be refused before any handler runs.
bridge.invoke('exit_app').then(report('exit_app'), report('exit_app refused'));
