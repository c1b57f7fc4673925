import { PRODUCT_NAME } from './brand'

export default function App() {
  return (
    <main className="app">
      <h1>{PRODUCT_NAME}</h1>
    </main>
  )
}
