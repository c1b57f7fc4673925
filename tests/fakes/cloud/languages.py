"""The languages of the application, as the fake tells them from a request's
locale tags."""


def language_of(*tags):
    """The first of `tags` (locale codes or Accept-Language lists) that names
    a language of the application; English otherwise."""
    for tag in tags:
        for entry in (tag or "").split(","):
            lower = entry.split(";")[0].strip().lower()
            if not lower:
                continue
            if lower.startswith(("zh-tw", "zh-hk")) or "hant" in lower:
                return "zh-TW"
            for prefix, code in (("zh", "zh-CN"), ("ja", "ja-JP"), ("es", "es"), ("pt", "pt"), ("fr", "fr"), ("en", "en")):
                if lower.startswith(prefix):
                    return code
    return "en"
