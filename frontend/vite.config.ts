/// <reference types="vitest/config" />
import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const here = import.meta.dirname;

const SHARED = [
  "/src/bridge/",
  "/src/data/",
  "/src/design/",
  "/src/i18n/",
  "/src/settings/",
  "/src/theme/",
  "/src/app/queryClient",
  "/src/app/ErrorPanel",
  "/src/app/errors",
];

const CHART_PARTS = /\/src\/data\/charts\/|\/node_modules\/(chart\.js|react-chartjs-2|@kurkle)\//;

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The pages run under a policy without inline scripts; the polyfill is not needed by the web views.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: {
        main: resolve(here, "index.html"),
        alert: resolve(here, "indexAlert.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        // One chunk shared by both pages: the libraries and the code both windows run.
        manualChunks(id) {
          // The charting library and the chart kinds load only with the pages that draw charts.
          if (CHART_PARTS.test(id)) return "charts";
          if (id.includes("node_modules") || SHARED.some((part) => id.includes(part))) return "styles";
          return undefined;
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // Tests wait up to a minute for the state they expect; a busy machine must not cut them short first.
    testTimeout: 120_000,
  },
});
