import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { firstViewDocument } from './build/first-view.js';

const indexHtml = fileURLToPath(new URL('./index.html', import.meta.url));
const publicDir = fileURLToPath(new URL('./public', import.meta.url));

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

const define = { __LAUNCHER_USAGE__: JSON.stringify(usageEndpoints) };

// The document is written by hand (its scripts run before the bundle, which it starts itself as a
// classic script); the build adds the page's styles and the first view, one document per page
// language (build/first-view.js).
export default defineConfig({
  base: '/',
  define,
  plugins: [
    react(),
    firstViewDocument({
      indexHtml,
      publicDir,
      readDocument: () => readFileSync(indexHtml, 'utf8'),
      plugins: [react()],
      define,
    }),
  ],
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
  },
});
