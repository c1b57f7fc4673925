// Serves the harness pages with the web UI's own sources through Vite, and
// forwards the IPC and asset channels to a served backend with its secret.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..')
const webui = join(repo, 'webui')
const webuiModule = (path) => import(pathToFileURL(join(webui, 'node_modules', path)).href)

// The application's page answers at the origin's root, where both hosts serve
// it, so its router starts at the home address.
const appPage = '/tests/e2e/harness/app.html'
const appAtRoot = {
  name: 'app-at-root',
  configureServer(server) {
    server.middlewares.use((request, _response, next) => {
      if (request.url === '/' || request.url.startsWith('/?')) request.url = appPage
      next()
    })
  },
}

// env: build-time settings of the web UI (VITE_*) for the pages.
export async function startHarness(app, { env = {} } = {}) {
  const { createServer } = await webuiModule('vite/dist/node/index.js')
  const { default: react } = await webuiModule('@vitejs/plugin-react/dist/index.js')
  const token = new URL(app.startUrl).searchParams.get('token')
  const backend = { target: app.origin, changeOrigin: true, headers: { 'X-Velmora-Token': token } }
  const cacheDir = mkdtempSync(join(tmpdir(), 'velmora-vite-'))
  const shared = ['react', 'react-dom', 'react-i18next', 'sonner']
  const server = await createServer({
    configFile: false,
    root: repo,
    cacheDir,
    logLevel: 'error',
    plugins: [react(), appAtRoot],
    publicDir: join(webui, 'public'),
    define: Object.fromEntries(Object.entries(env).map(([key, value]) => [`import.meta.env.${key}`, JSON.stringify(value)])),
    resolve: { alias: Object.fromEntries(shared.map((name) => [name, join(webui, 'node_modules', name)])) },
    optimizeDeps: { entries: ['tests/e2e/harness/task_form.html', 'tests/e2e/harness/media_picker.html', 'tests/e2e/harness/feature_dialog.html', 'tests/e2e/harness/app.html'] },
    server: {
      host: '127.0.0.1',
      port: 0,
      hmr: false,
      watch: null,
      proxy: { '/ipc': backend, '/asset': backend },
    },
  })
  await server.listen()
  const { port } = server.httpServer.address()
  return {
    url: (page) => (page === 'app.html' ? `http://127.0.0.1:${port}/` : `http://127.0.0.1:${port}/tests/e2e/harness/${page}`),
    async stop() {
      await server.close()
      rmSync(cacheDir, { recursive: true, force: true })
    },
  }
}
