/// <reference types="vitest/config" />
import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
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

/**
 * The windows freeze Object.prototype before any script runs, and strict code then may not
 * assign an inherited read-only property such as toString, valueOf or constructor on a
 * plain object. Three libraries under the chart library do just that while they load; here
 * those assignments become property definitions (or the properties are made the object's
 * own first). The build fails if a library no longer has the shape patched.
 */
const OWN = "{ writable: true, configurable: true, value: undefined }";
const FROZEN_PROTOTYPE_FIXES: Array<{ file: RegExp; edits: Array<[RegExp, string]> }> = [
  {
    file: /[\\/]decimal\.js-light[\\/]decimal\.m?js$/,
    edits: [[/\bP = \{\};/, `P = Object.create(Object.prototype, { toString: ${OWN}, valueOf: ${OWN}, constructor: ${OWN} });`]],
  },
  {
    file: /[\\/]d3-color[\\/](dist[\\/]d3-color\.m?js|src[\\/]define\.js)$/,
    edits: [
      [/\bprototype\.constructor = constructor;/, 'Object.defineProperty(prototype, "constructor", { value: constructor, writable: true, configurable: true });'],
      [
        /for \(var key in definition\) prototype\[key\] = definition\[key\];/,
        "for (var key in definition) Object.defineProperty(prototype, key, { value: definition[key], writable: true, configurable: true, enumerable: true });",
      ],
    ],
  },
  {
    file: /[\\/]d3-format[\\/](dist[\\/]d3-format\.m?js|src[\\/]formatSpecifier\.js)$/,
    edits: [[/\bFormatSpecifier\.prototype\.toString = /, `Object.defineProperty(FormatSpecifier.prototype, "toString", ${OWN});\nFormatSpecifier.prototype.toString = `]],
  },
];

function onFrozenPrototype(): Plugin {
  return {
    name: "on-frozen-prototype",
    enforce: "pre",
    transform(code, id) {
      const fix = FROZEN_PROTOTYPE_FIXES.find((f) => f.file.test(id));
      if (!fix) return null;
      let patched = code;
      for (const [from, to] of fix.edits) {
        const next = patched.replace(from, to);
        if (next === patched) this.error(`${id} changed: ${from} was not found`);
        patched = next;
      }
      return { code: patched, map: null };
    },
  };
}

export default defineConfig({
  plugins: [onFrozenPrototype(), react(), tailwindcss()],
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
          if (id.includes("node_modules") || SHARED.some((part) => id.includes(part))) return "styles";
          return undefined;
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
  },
});
