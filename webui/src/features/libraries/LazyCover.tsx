import { useEffect, useRef, useState, type RefObject } from 'react'

// True once the element came within 100 px of the scroll container's view; stays true.
export function useNearView<E extends HTMLElement>(scrollRootRef: RefObject<HTMLElement | null>) {
  const ref = useRef<E>(null)
  const [shown, setShown] = useState(() => typeof IntersectionObserver === 'undefined')

  useEffect(() => {
    const element = ref.current
    if (shown || !element) return
    const observer = new IntersectionObserver(
      (records) => {
        if (records.some((record) => record.isIntersecting)) setShown(true)
      },
      { root: scrollRootRef.current, rootMargin: '100px 0px 100px 0px', threshold: 0.01 },
    )
    observer.observe(element)
    return () => observer.disconnect()
  }, [shown, scrollRootRef])

  return { ref, shown }
}

interface LazyCoverProps {
  src: string
  className?: string
  alt?: string
  scrollRootRef: RefObject<HTMLElement | null>
}

export function LazyCover({ src, className, alt = '', scrollRootRef }: LazyCoverProps) {
  const { ref, shown } = useNearView<HTMLDivElement>(scrollRootRef)
  return (
    <div ref={ref} className={className}>
      {shown && <img src={src} alt={alt} loading="lazy" decoding="async" fetchPriority="low" />}
    </div>
  )
}
