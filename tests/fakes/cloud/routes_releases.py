"""Release check.

  GET /api/releases/check?platform=P&currentVersion=V
      {"hasUpdate", "release"}: the newest enabled release of P whose version
      is above V, or hasUpdate false and release null.

Control:
  PUT /__control/releases   a JSON array of AppReleaseInfo records (replaces the list)
"""

import threading

from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

_lock = threading.Lock()
_releases = []


def reset():
    with _lock:
        _releases.clear()


def version_core(text):
    """(major, minor, patch); a part that is not a number counts as 0."""
    core = text.strip().split("-")[0].split("+")[0].split(".")[:3]
    numbers = [int(part) if part.isdigit() else 0 for part in core]
    return tuple(numbers + [0] * (3 - len(numbers)))


def check(request):
    platform = request.query.get("platform", "")
    current = request.query.get("currentVersion", "")
    if not platform or not current:
        return error_reply(400, "platform and currentVersion are required")
    with _lock:
        candidates = [release for release in _releases
                      if release.get("platform") == platform and release.get("enabled")
                      and version_core(release.get("version", "")) > version_core(current)]
    if not candidates:
        return json_reply({"hasUpdate": False, "release": None})
    newest = max(candidates, key=lambda release: version_core(release["version"]))
    return json_reply({"hasUpdate": True, "release": newest})


def set_releases(request):
    releases = request.json()
    if not isinstance(releases, list) or not all(isinstance(item, dict) for item in releases):
        return error_reply(400, "body must be a JSON array of release objects")
    with _lock:
        _releases[:] = releases
    return json_reply({"ok": True})


ROUTES = [
    ("GET", api("/releases/check"), check),
    ("PUT", CONTROL_PREFIX + "releases", set_releases),
]
