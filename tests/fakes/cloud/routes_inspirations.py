"""The inspiration gallery and its media.

  GET /api/inspirations/categories      [{id, name}]; needs a bearer token
  GET /api/inspirations?page=N&pageSize=M[&categoryId=C][&mediaType=T][&q=S]
                                        {items, page, hasMore}; needs a bearer token
  GET /media/inspirations/{name}        a media file of the gallery (no token)
  GET /media/blob?size=N                N bytes of filler, streamed

Control:
  PUT /__control/media/{name}           stores the body as a media file, served
                                        with the request's Content-Type

The demo images are small PNGs; the demo videos are placeholder bytes, not
decodable video, unless a test or script puts real ones in their place.
"""

import struct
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
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def _demo_media():
    media = {}
    for index, rgb in enumerate([(230, 230, 230), (240, 200, 200), (200, 220, 240), (210, 240, 210),
                                 (250, 235, 200), (220, 210, 245)], start=1):
        media[f"demo-{index}.png"] = (_png(64, 64, rgb), "image/png")
    for index in (1, 2):
        media[f"demo-video-{index}.mp4"] = (b"placeholder video bytes %d" % index, "video/mp4")
    return media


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
    with _lock:
        found = _media.get(unquote(request.params["name"]))
    if found is None:
        return error_reply(404, "no such media")
    return bytes_reply(*found)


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
