// A loopback port nobody listens on right now, for an engine of one test.
import { createServer } from 'node:net'

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer()
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}
