"""Reuse prompts of asset library files.

  POST /api/analysis/asset-library-image-prompt   form: media (file), promptLanguage (text,
  POST /api/analysis/asset-library-video-prompt   optional) -> {"prompt"}; needs a bearer token

The prompt names the uploaded file and, when given, the language. Failures,
empty prompts and slow replies are scripted through /__control/script.

Control:
  GET /__control/asset-prompts   every accepted request: "kind" (image or video),
                                 "authorization" and the multipart "parts" (name,
                                 fileName, contentType, size, and text for text parts)
"""

import threading

import accounts
from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

_lock = threading.Lock()
_received = []


def reset():
    with _lock:
        _received.clear()


def _analyze(kind):
    def handle(request):
        if accounts.user_for_token(request.bearer_token() or "") is None:
            return error_reply(401, "unauthorized")
        parts = request.form_parts()
        media = next((part for part in parts or [] if part["name"] == "media" and part["fileName"]), None)
        if media is None:
            return error_reply(400, "a media file part is required")
        with _lock:
            _received.append({"kind": kind, "authorization": request.headers.get("authorization"), "parts": parts})
        language = next((part["text"] for part in parts if part["name"] == "promptLanguage"), None)
        prompt = f"{kind} style of {media['fileName']}"
        return json_reply({"prompt": f"{prompt} ({language})" if language else prompt})
    return handle


def received(request):
    with _lock:
        return json_reply(list(_received))


ROUTES = [
    ("POST", api("/analysis/asset-library-image-prompt"), _analyze("image")),
    ("POST", api("/analysis/asset-library-video-prompt"), _analyze("video")),
    ("GET", CONTROL_PREFIX + "asset-prompts", received),
]
