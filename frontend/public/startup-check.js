// Runs as a plain script file: the page policy admits no inline script.
// If the application never drew into #root, tell the user how to get out.
(function () {
  "use strict";
  setTimeout(function () {
    var root = document.getElementById("root");
    if (!root || root.firstElementChild) return;
    var p = document.createElement("p");
    p.setAttribute("role", "alert");
    p.setAttribute("style", "font:16px system-ui,sans-serif;margin:2rem;max-width:40rem");
    p.textContent =
      "Quillmar can't draw its window. Press Alt+F4 to close it, then open it again. " +
      "If this keeps happening, report it at https://quillmar.app/bugs.";
    document.body.appendChild(p);
  }, 5000);
})();
