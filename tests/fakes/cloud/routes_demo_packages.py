"""Downloads of the demo catalog's product packages, so that its local
product prepares offline against the demo engine.

  GET /downloads/demo/NAME.zip           the folder demo_packages/NAME beside
      this file as a zip archive with NAME as its top folder (the workflow
      scene_image, the custom node scene-nodes)
  GET /downloads/demo/NAME.safetensors   a small valid safetensors file for
      each model the demo catalog names (scene-base)
  Anything else answers 404. Each file is built in memory on its first
  request and served unchanged afterwards.
"""

import io
import json
import pathlib
import struct
import threading
import zipfile

from http_reply import Reply, error_reply

_PACKAGES = pathlib.Path(__file__).resolve().parent / "demo_packages"
_MODELS = ("scene-base",)
# A fixed time for the archive entries, so that every build has the same bytes.
_ENTRY_TIME = (2025, 1, 1, 0, 0, 0)

_lock = threading.Lock()
_built = {}


def zipped_folder(folder):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(folder.rglob("*")):
            if path.is_file() and "__pycache__" not in path.parts:
                entry = zipfile.ZipInfo(path.relative_to(folder.parent).as_posix(), _ENTRY_TIME)
                entry.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(entry, path.read_bytes())
    return buffer.getvalue()


def safetensors(name):
    """A header naming one small zero tensor, then its data."""
    values = 16
    header = json.dumps({
        "__metadata__": {"demo": name},
        "weight": {"dtype": "F32", "shape": [values], "data_offsets": [0, 4 * values]},
    }).encode()
    header += b" " * (-len(header) % 8)
    return struct.pack("<Q", len(header)) + header + bytes(4 * values)


def build(name):
    stem, _, extension = name.rpartition(".")
    if extension == "zip":
        folder = _PACKAGES / stem
        if stem and not stem.startswith(".") and folder.is_dir():
            return zipped_folder(folder)
    if extension == "safetensors" and stem in _MODELS:
        return safetensors(stem)
    return None


def download(request):
    name = request.params["name"]
    with _lock:
        data = _built.get(name)
        if data is None:
            data = build(name)
            if data is not None:
                _built[name] = data
    if data is None:
        return error_reply(404, "no such demo file")
    return Reply(200, data, "application/zip" if name.endswith(".zip") else "application/octet-stream")


ROUTES = [
    ("GET", r"/downloads/demo/(?P<name>[^/]+)", download),
]
