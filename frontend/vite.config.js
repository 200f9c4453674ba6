import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const indexHtml = fileURLToPath(new URL('./index.html', import.meta.url));

// The document is written by hand (its head script must run before the bundle and it loads
// the bundle as a classic script), so it is copied as it is instead of being rewritten by Vite.
function copyDocument() {
  return {
    name: 'launcher:copy-document',
    buildStart() {
      this.addWatchFile(indexHtml);
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'index.html', source: readFileSync(indexHtml, 'utf8') });
    },
  };
}

// The host serves one script; every style sheet the sources import is moved into it and
// added to the document as a <style> element when the bundle starts.
function stylesIntoBundle() {
  return {
    name: 'launcher:styles-into-bundle',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const sheets = Object.values(bundle).filter(
        (file) => file.type === 'asset' && file.fileName.endsWith('.css'),
      );
      if (sheets.length === 0) return;
      const css = sheets
        .map((file) => (typeof file.source === 'string' ? file.source : new TextDecoder().decode(file.source)))
        .join('\n');
      for (const file of sheets) delete bundle[file.fileName];
      const entry = Object.values(bundle).find((file) => file.type === 'chunk' && file.isEntry);
      if (!entry) this.error('no entry chunk to carry the styles');
      const inject =
        '(function(){var s=document.createElement("style");s.textContent=' +
        JSON.stringify(css) +
        ';document.head.appendChild(s);})();\n';
      entry.code = inject + entry.code;
    },
  };
}

// The analytics endpoints are build settings (the CMake build passes its cache variables).
const env = process.env;
const usageEndpoints = {
  A: {
    origin: env.LAUNCHER_USAGE_ENDPOINT_A || 'https://usage.veldrin.example',
    appId: env.LAUNCHER_USAGE_APP_ID_A || '100001',
  },
  B: {
    origin: env.LAUNCHER_USAGE_ENDPOINT_B || 'https://usage-global.veldrin.example:8443',
    appId: env.LAUNCHER_USAGE_APP_ID_B || '100002',
  },
};

export default defineConfig({
  base: '/',
  define: { __LAUNCHER_USAGE__: JSON.stringify(usageEndpoints) },
  plugins: [react(), copyDocument(), stylesIntoBundle()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets/build',
    cssCodeSplit: false,
    sourcemap: false,
    modulePreload: false,
    reportCompressedSize: false,
    // One script by design: its size is not a reason to split it.
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      input: fileURLToPath(new URL('./src/main.jsx', import.meta.url)),
      output: {
        format: 'iife',
        entryFileNames: 'js/app.bundle.js',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['test/setup.js'],
    // The machines are shared and slow; the first render of the kit's modal alone can take seconds.
    testTimeout: 30000,
    include: ['src/**/*.test.{js,jsx}', 'test/**/*.test.{js,jsx}'],
    // The kit's components mount slowly under jsdom on a busy machine.
    testTimeout: 30000,
  },
});
