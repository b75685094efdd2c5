import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorPanel";
import { installWindowFrame } from "./bridge/windowFrame";
import "./design/styles.css";
import "./design/shell.css";
import "./design/pages.css";

window.addEventListener("unhandledrejection", (event) => {
  console.error("[UnhandledRejection]", event.reason);
});
window.addEventListener("error", (event) => {
  console.error("[UnhandledError]", event.message, event.filename, event.lineno, event.colno, event.error);
});

installWindowFrame("both");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary mode="reload">
      <App />
    </ErrorBoundary>
  </StrictMode>,
);
