import DOMPurify from 'dompurify'

// Formatting, paragraphs, lists, headings and links survive; everything that
// could run or restyle the page does not.
const allowedTags = [
  'a', 'b', 'strong', 'i', 'em', 'u', 's', 'del', 'code', 'pre', 'blockquote', 'br', 'hr',
  'p', 'span', 'ul', 'ol', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6',
]

export function sanitizeReleaseNotes(html: string): string {
  return DOMPurify.sanitize(html, {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: ['href', 'title'],
    ALLOWED_URI_REGEXP: /^(?:https?|mailto):/i,
  })
}

export function formatPublishedAt(publishedAt: number): string | null {
  if (!publishedAt) return null
  return new Intl.DateTimeFormat('zh-CN', { dateStyle: 'short', timeStyle: 'short' }).format(new Date(publishedAt))
}
