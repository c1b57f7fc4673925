"""The vendor's website pages the application links to, so that a demo run
can use the fake as its website (WEBSITE_BASE_URL = the fake's origin).

  GET /account, /contact, /help        the page in English
  GET /{locale}/account, /{locale}/contact, /{locale}/help   the page for one of the other UI languages

The help page has a section `fail` on failed generations, the target of the
canvas's "view failure reason" link.
"""

import html

from http_reply import Reply

LOCALES = ("zh-CN", "zh-TW", "es", "pt", "ja-JP", "fr")
TITLES = {"account": "Account", "contact": "Support", "help": "Help"}
SECTIONS = {
    "help": "<h2 id=fail>Failed generations</h2>"
    "<p>The reason a task failed shows over its placeholder; Regenerate queues it again.</p>",
}


def site_page(request):
    page = request.params["page"]
    locale = request.params.get("locale") or "en"
    title = html.escape(TITLES[page])
    body = (
        f"<!doctype html><html lang={locale}><meta charset=utf-8><title>{title}</title>"
        f"<h1>{title}</h1><p>Demo website page ({html.escape(locale)}).</p>{SECTIONS.get(page, '')}</html>"
    )
    return Reply(200, body.encode("utf-8"), "text/html; charset=utf-8")


_LOCALE = "|".join(LOCALES)
ROUTES = [
    ("GET", rf"(?:/(?P<locale>{_LOCALE}))?/(?P<page>account|contact|help)", site_page),
]
