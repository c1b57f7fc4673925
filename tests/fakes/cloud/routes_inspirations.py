"""The inspiration gallery and its media.

  GET /api/inspirations/categories      [{id, name}]; needs a bearer token
  GET /api/inspirations?page=N&pageSize=M[&categoryId=C][&mediaType=T][&q=S]
                                        {items, page, hasMore}; needs a bearer token
  GET /media/inspirations/{name}        a media file of the gallery (no token)
  GET /media/blob?size=N                N bytes of filler, streamed

Control:
  PUT /__control/media/{name}           stores the body as a media file, served
                                        with the request's Content-Type

The demo images are small gradient PNGs of different heights. The demo
videos are rendered on their first request by the ffmpeg on PATH (3 s,
480x854, H.264 with an AAC tone) and then kept for the life of the server;
without a working ffmpeg they are placeholder bytes, not decodable video.
A file stored through the control route replaces either.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib
from urllib.parse import unquote

import accounts
from http_reply import Reply, bytes_reply, error_reply, json_reply
from router import CONTROL_PREFIX, api

MEDIA_PATH = "/media/inspirations/"
BLOB_CHUNK = 64 * 1024

CATEGORIES = [
    {"id": "cat-apparel", "name": "服饰"},
    {"id": "cat-beauty", "name": "美妆"},
    {"id": "cat-home", "name": "家居"},
]


def _png(width, height, rgb):
    """A vertical gradient from `rgb` to a darker shade of it."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    def row(y):
        shade = 1 - 0.45 * y / max(1, height - 1)
        return b"\x00" + bytes(int(channel * shade) for channel in rgb) * width

    rows = b"".join(row(y) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# (colour, height) of the demo images, 240 px wide: a masonry of mixed heights.
_DEMO_IMAGES = [((230, 230, 230), 240), ((240, 200, 200), 320), ((200, 220, 240), 180),
                ((210, 240, 210), 300), ((250, 235, 200), 240), ((220, 210, 245), 360)]
# Video name -> lavfi source of its picture; rendered on first request.
_DEMO_VIDEOS = {
    "demo-video-1.mp4": "testsrc2=size=480x854:rate=24:duration=3",
    "demo-video-2.mp4": "smptehdbars=size=480x854:rate=24:duration=3",
}
_VIDEO_RENDER_SECONDS = 60


def _demo_media():
    media = {}
    for index, (rgb, height) in enumerate(_DEMO_IMAGES, start=1):
        media[f"demo-{index}.png"] = (_png(240, height, rgb), "image/png")
    for name in _DEMO_VIDEOS:
        # None: rendered when first asked for.
        media[name] = (None, "video/mp4")
    return media


def _placeholder_video(name):
    return b"placeholder video bytes " + name.encode("utf-8")


def _render_video(name):
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        return _placeholder_video(name)
    with tempfile.TemporaryDirectory(prefix="cloud-fake-video-") as folder:
        target = os.path.join(folder, name)
        command = [ffmpeg, "-nostdin", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", _DEMO_VIDEOS[name],
                   "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                   "-shortest", "-c:v", "libx264", "-preset", "veryfast", "-crf", "34", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "32k", "-movflags", "+faststart", target]
        try:
            subprocess.run(command, check=True, capture_output=True, timeout=_VIDEO_RENDER_SECONDS)
            with open(target, "rb") as video:
                return video.read()
        except (OSError, subprocess.SubprocessError) as error:
            print(f"cloud fake: demo video {name} not rendered: {error}", file=sys.stderr)
            return _placeholder_video(name)


_rendered = {}
_render_lock = threading.Lock()


def _demo_video(name):
    # Rendered once per server, whatever resets happen in between.
    with _render_lock:
        if name not in _rendered:
            _rendered[name] = _render_video(name)
        return _rendered[name]


# (id, name, mediaType, media names, prompts, settings, category id)
_ENTRIES = [
    ("insp-001", "白底主图", "image", ["demo-1.png"], ["纯白背景，商品居中，柔和阴影"],
     ['{"image_ratio": "1:1"}'], "cat-apparel"),
    ("insp-002", "粉色氛围", "image", ["demo-2.png"], ["粉色渐变背景，柔光，春季氛围"],
     ['{"image_ratio": "3:4"}'], "cat-beauty"),
    ("insp-003", "客厅场景", "image", ["demo-3.png"], ["北欧风客厅，自然光，木地板"], [""], "cat-home"),
    ("insp-004", "旋转展示", "video", ["demo-video-1.mp4"], ["商品在转台上缓慢旋转"],
     ['{"duration": 5}'], "cat-beauty"),
    ("insp-005", "户外穿搭", "video", ["demo-video-2.mp4"], [""], [""], "cat-apparel"),
    ("insp-006", "四季套图", "image_set", ["demo-4.png", "demo-5.png", "demo-6.png"],
     ["春季花园", "夏日海滩"], ['{"image_ratio": "1:1"}'], "cat-apparel"),
    ("insp-007", "浴室置物", "image", ["demo-6.png"], ["明亮浴室，大理石台面"],
     ['{"image_ratio": "4:3"}'], "cat-home"),
]

_lock = threading.Lock()
_media = _demo_media()


def reset():
    with _lock:
        _media.clear()
        _media.update(_demo_media())


def _entry(origin, entry):
    entry_id, name, media_type, media, prompts, settings, category_id = entry
    category = next(item for item in CATEGORIES if item["id"] == category_id)
    urls = [f"{origin}{MEDIA_PATH}{file_name}" for file_name in media]
    cover = urls[0] if media_type != "video" else f"{origin}{MEDIA_PATH}demo-1.png"
    return {
        "id": entry_id,
        "name": name,
        "mediaType": media_type,
        "mediaUrl": "@@".join(urls),
        "coverUrl": cover,
        "presetPrompt": "@@".join(prompts),
        "presetConfig": "@@".join(settings),
        "categoryId": category_id,
        "categoryName": category["name"],
    }


def _authorised(request):
    return accounts.user_for_token(request.bearer_token() or "") is not None


def categories(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    return json_reply(CATEGORIES)


def _positive(text):
    return int(text) if text.isdigit() and int(text) > 0 else None


def gallery(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    page = _positive(request.query.get("page", ""))
    page_size = _positive(request.query.get("pageSize", ""))
    if page is None or page_size is None:
        return error_reply(400, "page and pageSize must be positive whole numbers")
    entries = [_entry(request.origin(), entry) for entry in _ENTRIES]
    if "categoryId" in request.query:
        entries = [item for item in entries if item["categoryId"] == request.query["categoryId"]]
    if "mediaType" in request.query:
        entries = [item for item in entries if item["mediaType"] == request.query["mediaType"]]
    search = request.query.get("q", "").strip().lower()
    if search:
        entries = [item for item in entries
                   if search in item["name"].lower() or search in item["presetPrompt"].lower()]
    start = (page - 1) * page_size
    return json_reply({
        "items": entries[start:start + page_size],
        "page": page,
        "hasMore": start + page_size < len(entries),
    })


def media(request):
    name = unquote(request.params["name"])
    with _lock:
        found = _media.get(name)
    if found is None:
        return error_reply(404, "no such media")
    data, content_type = found
    return bytes_reply(_demo_video(name) if data is None else data, content_type)


def blob(request):
    size = int(request.query.get("size", "0"))

    def chunks():
        sent = 0
        while sent < size:
            count = min(BLOB_CHUNK, size - sent)
            yield b"x" * count
            sent += count

    return Reply(200, b"", "application/octet-stream", headers={"Content-Length": str(size)}, chunks=chunks())


def put_media(request):
    content_type = request.headers.get("content-type", "application/octet-stream")
    with _lock:
        _media[unquote(request.params["name"])] = (request.body, content_type)
    return json_reply({"ok": True})


ROUTES = [
    ("GET", api("/inspirations/categories"), categories),
    ("GET", api("/inspirations"), gallery),
    ("GET", MEDIA_PATH + r"(?P<name>[^/]+)", media),
    ("GET", "/media/blob", blob),
    ("PUT", CONTROL_PREFIX + r"media/(?P<name>[^/]+)", put_media),
]
