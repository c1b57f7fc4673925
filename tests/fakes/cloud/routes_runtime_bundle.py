"""Runtime bundle downloads.

  GET /downloads/runtime/VARIANT/NAME   the bytes stored under NAME:
      plain      with Content-Length
      unsized    without Content-Length (the connection closes at the end)
      truncated  announces the full length, sends half, closes
      slow       with Content-Length, in 16 chunks 150 ms apart
      html       an HTML error page with status 200, whatever NAME says
  An unknown NAME answers 404.
  GET /downloads/runtime-bundle-linux-x64.7z, GET /downloads/runtime-bundle.7z
      the demo catalog's addresses: what is stored under that name, else
      the fake runtime bundle (tests/fakes/runtime/make_bundle.py), built
      on the first request

Control:
  PUT /__control/runtime-bundles/NAME   the raw body is stored under NAME
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from http_reply import Reply, error_reply, json_reply
from router import CONTROL_PREFIX

_lock = threading.Lock()
_bundles = {}

HTML_PAGE = b"<!DOCTYPE html><html><body><h1>Download unavailable</h1></body></html>"
SLOW_CHUNKS = 16
SLOW_PAUSE_S = 0.15


_MAKE_BUNDLE = pathlib.Path(__file__).resolve().parent.parent / "runtime" / "make_bundle.py"
_demo_bundle = None


def demo_bundle():
    """The fake runtime bundle as 7z bytes, built once per server."""
    global _demo_bundle
    with _lock:
        if _demo_bundle is None:
            folder = tempfile.mkdtemp(prefix="velmora-fake-bundle-")
            try:
                subprocess.run([sys.executable, str(_MAKE_BUNDLE), folder, shutil.which("7zz") or "7zz"], check=True,
                               stdout=subprocess.DEVNULL)
                _demo_bundle = (pathlib.Path(folder) / "bundle.7z").read_bytes()
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        return _demo_bundle


def demo_download(request):
    name = request.path.rsplit("/", 1)[-1]
    with _lock:
        data = _bundles.get(name)
    return Reply(200, data if data is not None else demo_bundle(), "application/octet-stream")


def reset():
    with _lock:
        _bundles.clear()


def store(request):
    with _lock:
        _bundles[request.params["name"]] = request.body
    return json_reply({"ok": True, "size": len(request.body)})


def slow_chunks(data):
    size = max(1, -(-len(data) // SLOW_CHUNKS))
    for offset in range(0, len(data), size):
        time.sleep(SLOW_PAUSE_S)
        yield data[offset:offset + size]


def download(request):
    variant = request.params["variant"]
    if variant == "html":
        return Reply(200, HTML_PAGE, "text/html")
    with _lock:
        data = _bundles.get(request.params["name"])
    if data is None:
        return error_reply(404, "no such bundle")
    kind = "application/octet-stream"
    if variant == "plain":
        return Reply(200, data, kind)
    if variant == "unsized":
        return Reply(200, b"", kind, headers={"Connection": "close"}, chunks=[data])
    if variant == "truncated":
        return Reply(200, data, kind, truncate_at=len(data) // 2)
    if variant == "slow":
        return Reply(200, b"", kind, headers={"Content-Length": str(len(data))}, chunks=slow_chunks(data))
    return error_reply(404, "unknown variant")


ROUTES = [
    ("GET", r"/downloads/runtime-bundle(-linux-x64)?\.7z", demo_download),
    ("GET", r"/downloads/runtime/(?P<variant>[a-z]+)/(?P<name>[^/]+)", download),
    ("PUT", CONTROL_PREFIX + r"runtime-bundles/(?P<name>[^/]+)", store),
]
