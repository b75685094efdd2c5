// The page-side half of the bridge. Both forms define the same frozen
// `window.__quillmar`; they differ only in how a call and an event travel.
#include <nlohmann/json.hpp>

#include "framework/bridge.hpp"

namespace quillmar::framework {
namespace {

// Everything the page keeps is captured here, before any page script runs, so
// later changes to globals cannot redirect the bridge.
constexpr std::string_view CORE = R"JS(
  const listeners = new Map();
  let nextId = 1;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try { handler(payload); } catch (e) { console.error('event handler failed', e); }
    }
  }
  function invoke(command, args) {
    return send(String(command), args === undefined || args === null ? {} : args);
  }
  function listen(event, handler) {
    event = String(event);
    if (typeof handler !== 'function') throw new TypeError('listen needs a function');
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    send('event.listen', { event }).catch((e) => {
      const set = listeners.get(event);
      if (set) set.delete(id);
      console.error('listen refused', event, e);
    });
    return function unlisten() {
      const set = listeners.get(event);
      if (set && set.delete(id)) send('event.unlisten', { event }).catch(() => {});
    };
  }
  const op = (name) => (args) => send(name, args === undefined ? {} : args);
  const api = freeze({
    label: LABEL,
    dragThreshold: DRAG_THRESHOLD,
    invoke,
    listen,
    emit: (event, payload) => send('event.emit', { event: String(event), payload: payload === undefined ? null : payload }).then(() => undefined),
    emitTo: (target, event, payload) => send('event.emitTo', { target: String(target), event: String(event), payload: payload === undefined ? null : payload }).then(() => undefined),
    getVersion: () => send('app.version', {}),
    window: freeze({
      minimize: () => op('window.minimize')(),
      toggleMaximize: () => op('window.toggleMaximize')(),
      isMaximized: () => op('window.isMaximized')(),
      startDragging: () => op('window.startDragging')(),
      close: () => op('window.close')(),
      // Hiding a window is what closing it does here.
      hide: () => op('window.close')(),
      show: () => op('window.show')(),
      setFocus: () => op('window.setFocus')(),
      setPosition: (x, y) => op('window.setPosition')({ x: Number(x), y: Number(y) }),
      outerSize: () => op('window.outerSize')(),
      currentMonitor: () => op('window.currentMonitor')(),
      primaryMonitor: () => op('window.primaryMonitor')(),
      startResizeDragging: (direction) => op('window.startResizeDragging')({ direction: String(direction) }),
    }),
  });
  Object.defineProperty(window, '__quillmar', { value: api, writable: false, configurable: false, enumerable: false });
)JS";

// Appended after the bridge and its transport are defined, so their setup runs before
// Object.prototype is frozen.
constexpr std::string_view FREEZE = R"JS(
  Object.freeze(Object.prototype);
)JS";

// A call posts the token, name and args, and the handler's promise resolves with the reply
// envelope as JSON text. Events are accepted only when they carry the same token, and their
// payload arrives as JSON text to parse.
constexpr std::string_view WEBKIT_TRANSPORT = R"JS(
  const handler = window.webkit.messageHandlers.quillmar;
  const post = handler.postMessage.bind(handler);
  function send(name, args) {
    return post({ token: TOKEN, name, args }).then((text) => {
      const reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }
  Object.defineProperty(window, '__quillmarDeliver', {
    value: function (token, event, payload) { if (token === TOKEN) deliver(event, parse(payload)); },
    writable: false, configurable: false, enumerable: false,
  });
)JS";

// This transport defines LABEL and DRAG_THRESHOLD itself, so it must precede CORE, whose api
// object reads both constants when it is built. The label comes from the script's own "window"
// query parameter and falls back to "main". Event messages that are not valid JSON are dropped.
constexpr std::string_view HTTP_TRANSPORT = R"JS(
  const script = document.currentScript;
  const LABEL = script ? (new URL(script.src).searchParams.get('window') || 'main') : 'main';
  // No desktop here: the page keeps the toolkit's default.
  const DRAG_THRESHOLD = null;
  const fetchFn = window.fetch.bind(window);
  function send(name, args) {
    return fetchFn('/invoke', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: stringify({ window: LABEL, command: name, args }),
    }).then((r) => r.json()).then((reply) => {
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  }
  const source = new EventSource('/events?window=' + encodeURIComponent(LABEL));
  source.onmessage = (m) => {
    let message;
    try { message = parse(m.data); } catch (e) { return; }
    deliver(message.event, message.payload);
  };
)JS";

}  // namespace

// The label and token are written as JSON strings, which makes them quoted and escaped JavaScript
// literals. The threshold is written as a decimal integer.
std::string webkit_bridge_script(std::string_view label, std::string_view token, bool freeze_prototype,
                                 int drag_threshold) {
    std::string out = "(function () {\n  'use strict';\n";
    // The constants come first because CORE reads LABEL and DRAG_THRESHOLD while building the api
    // object. `send` is a function declaration in the transport, so CORE can refer to it before it
    // appears.
    out += "  const LABEL = " + nlohmann::json(std::string(label)).dump() + ";\n";
    out += "  const TOKEN = " + nlohmann::json(std::string(token)).dump() + ";\n";
    out += "  const DRAG_THRESHOLD = " + std::to_string(drag_threshold) + ";\n";
    out += CORE;
    out += WEBKIT_TRANSPORT;
    if (freeze_prototype) out += FREEZE;
    out += "})();\n";
    return out;
}

// The HTTP form has no token, and its constants are defined by HTTP_TRANSPORT, which is why it is
// placed ahead of CORE.
std::string http_bridge_script(bool freeze_prototype) {
    std::string out = "(function () {\n  'use strict';\n";
    out += HTTP_TRANSPORT;
    out += CORE;
    if (freeze_prototype) out += FREEZE;
    out += "})();\n";
    return out;
}

}  // namespace quillmar::framework
