/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

export default defineConfig({
  plugins: [react()],
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  // The bundle is embedded in the binary and read from memory; the seven
  // translation catalogues make the entry chunk large, which costs nothing here.
  build: { chunkSizeWarningLimit: 1536 },
  test: { environment: 'jsdom' },
})
