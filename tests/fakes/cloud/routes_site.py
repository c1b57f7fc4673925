"""The vendor's website pages the application links to, so that a demo run
can use the fake as its website (WEBSITE_BASE_URL = the fake's origin).

  GET /account, /contact              the page in English
  GET /{locale}/account, /{locale}/contact   the page for one of the other UI languages
"""

import html

from http_reply import Reply

LOCALES = ("zh-CN", "zh-TW", "es", "pt", "ja-JP", "fr")
TITLES = {"account": "Account", "contact": "Support"}


def site_page(request):
    page = request.params["page"]
    locale = request.params.get("locale") or "en"
    title = html.escape(TITLES[page])
    body = (
        f"<!doctype html><html lang={locale}><meta charset=utf-8><title>{title}</title>"
        f"<h1>{title}</h1><p>Demo website page ({html.escape(locale)}).</p></html>"
    )
    return Reply(200, body.encode("utf-8"), "text/html; charset=utf-8")


_LOCALE = "|".join(LOCALES)
ROUTES = [
    ("GET", rf"(?:/(?P<locale>{_LOCALE}))?/(?P<page>account|contact)", site_page),
]
