// Runs the fake cloud service on an ephemeral loopback port for one test file.
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { startPythonFake } from './python_fake.mjs'

const here = dirname(fileURLToPath(import.meta.url))

export async function startCloudFake() {
  const { origin, stop } = await startPythonFake(join('cloud', 'server.py'))
  return { apiBaseUrl: `${origin}/api`, control: cloudControl(origin), stop }
}

// Calls a control endpoint of the fake cloud at `origin`; a failure throws.
export function cloudControl(origin) {
  return async (method, path, body) => {
    const response = await fetch(`${origin}/__control/${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`)
    return response.json()
  }
}

// The fake's demo catalog, read anew on every call.
export function demoCatalog() {
  return JSON.parse(readFileSync(join(here, '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'))
}

// The demo catalog without the products of `productTypes` and their prices,
// for a test to add its own.
export function demoCatalogWithout(productTypes) {
  const catalog = demoCatalog()
  const kept = (entry) => !productTypes.includes(entry.productType)
  return { ...catalog, products: catalog.products.filter(kept), pointsRules: catalog.pointsRules.filter(kept) }
}

// The demo catalog with `product` in place of its entry of that product type,
// priced at `pointsCost` for every model.
export function demoCatalogWith(product, pointsCost) {
  const catalog = demoCatalog()
  const other = (entry) => entry.productType !== product.productType
  return {
    ...catalog,
    products: [...catalog.products.filter(other), product],
    pointsRules: [...catalog.pointsRules.filter(other), { productType: product.productType, modelKey: '', pointsCost }],
  }
}
