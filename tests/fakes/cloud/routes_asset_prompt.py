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
from email import policy
from email.parser import BytesParser

import accounts
from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

_lock = threading.Lock()
_received = []


def reset():
    with _lock:
        _received.clear()


def _form_parts(request):
    content_type = request.headers.get("content-type", "")
    message = BytesParser(policy=policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + request.body)
    if not message.is_multipart():
        return None
    parts = []
    for part in message.iter_parts():
        payload = part.get_payload(decode=True) or b""
        entry = {"name": part.get_param("name", header="content-disposition"), "fileName": part.get_filename(),
                 "contentType": part.get_content_type() if part.get("Content-Type") else None, "size": len(payload)}
        if entry["fileName"] is None:
            entry["text"] = payload.decode("utf-8", errors="replace")
        parts.append(entry)
    return parts


def _analyze(kind):
    def handle(request):
        if accounts.user_for_token(request.bearer_token() or "") is None:
            return error_reply(401, "unauthorized")
        parts = _form_parts(request)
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
