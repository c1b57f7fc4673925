// One queue per product: the read-modify-write steps of a product's workspace
// snapshot run one after another, so a concurrent edit is not overwritten.
const tails = new Map<string, Promise<void>>()

export function withProductLock<T>(productId: string, work: () => Promise<T>): Promise<T> {
  const previous = tails.get(productId) ?? Promise.resolve()
  const result = previous.then(work)
  const tail = result.then(
    () => undefined,
    () => undefined,
  )
  tails.set(productId, tail)
  void tail.then(() => {
    if (tails.get(productId) === tail) tails.delete(productId)
  })
  return result
}
