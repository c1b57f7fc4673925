/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// One chunk per language: a catalogue's base and page groups load together.
function catalogueChunk(moduleId: string): string | null {
  const match = /\/i18n\/catalogues\/(?:groups\/[^/]+\/)?([\w-]+)\.json$/.exec(moduleId)
  return match ? `catalogue-${match[1]}` : null
}

export default defineConfig({
  plugins: [react()],
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  build: { rolldownOptions: { output: { codeSplitting: { groups: [{ name: catalogueChunk, debugName: 'catalogues' }] } } } },
  // The suite runs beside the backend's tests in CI; a jsdom page test that
  // renders calendars and dialogs can take seconds on a loaded machine.
  test: { environment: 'jsdom', setupFiles: ['./src/test/setup.ts'], testTimeout: 20000 },
})
