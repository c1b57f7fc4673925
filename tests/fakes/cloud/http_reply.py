"""Requests and replies as the route handlers of the fake cloud see them."""

import json
import re
from email import policy
from email.parser import BytesParser
from urllib.parse import parse_qs, urlsplit

# Pages that call the API from a browser: the desktop window's own origin and
# the loopback origins of the served shell (any port, as it picks its own).
APP_ORIGIN = re.compile(r"app://localhost|http://(127\.0\.0\.1|localhost):[0-9]{1,5}")

CORS_ALLOWED = {
    "Access-Control-Allow-Methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
    "Access-Control-Allow-Headers": "Authorization, Content-Type, x-locale",
    "Access-Control-Max-Age": "600",
}


def cors_headers(origin):
    """The CORS headers of an API reply to a request from `origin` (None when
    the request named none): an application origin is allowed by name, any
    other gets no allow-origin, so a browser keeps the reply from its page."""
    headers = {"Vary": "Origin"}
    if origin is not None and APP_ORIGIN.fullmatch(origin):
        headers["Access-Control-Allow-Origin"] = origin
        headers.update(CORS_ALLOWED)
    return headers


class Request:
    def __init__(self, method, target, headers, body):
        url = urlsplit(target)
        self.method = method
        self.target = target
        self.path = url.path
        self.query_string = url.query
        self.query_lists = parse_qs(url.query, keep_blank_values=True)
        # First value of each key, in the order the keys came.
        self.query = {key: values[0] for key, values in self.query_lists.items()}
        self.headers = {name.lower(): value for name, value in headers.items()}
        self.body = body
        self.params = {}

    def json(self):
        """The body as JSON, or None when it is empty or not JSON."""
        try:
            return json.loads(self.body.decode("utf-8")) if self.body else None
        except (UnicodeDecodeError, ValueError):
            return None

    def form_parts(self, with_payload=False):
        """The parts of a multipart/form-data body as name, fileName,
        contentType, size, text for text parts and, when asked for, payload
        (the bytes of every part); None when the body is not multipart."""
        content_type = self.headers.get("content-type", "")
        message = BytesParser(policy=policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + self.body)
        if not message.is_multipart():
            return None
        parts = []
        for part in message.iter_parts():
            payload = part.get_payload(decode=True) or b""
            entry = {"name": part.get_param("name", header="content-disposition"), "fileName": part.get_filename(),
                     "contentType": part.get("Content-Type"), "size": len(payload)}
            if entry["fileName"] is None:
                entry["text"] = payload.decode("utf-8", errors="replace")
            if with_payload:
                entry["payload"] = payload
            parts.append(entry)
        return parts

    def bearer_token(self):
        value = self.headers.get("authorization", "")
        return value[len("Bearer "):] if value.startswith("Bearer ") else None

    def origin(self):
        """http://host:port as the client addressed us."""
        return "http://" + self.headers.get("host", "127.0.0.1")

    def log_entry(self):
        return {
            "method": self.method,
            "path": self.path,
            "queryString": self.query_string,
            "query": self.query,
            "headers": self.headers,
            "body": self.body.decode("utf-8", errors="replace"),
            "json": self.json(),
        }


class Reply:
    """An answer; `close` drops the connection without one, `truncate_at`
    sends the full length in the headers but only that many body bytes."""

    def __init__(self, status=200, body=b"", content_type="application/json", headers=None,
                 close=False, truncate_at=None, chunks=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = headers or {}
        self.close = close
        self.truncate_at = truncate_at
        # An iterable of byte strings streamed instead of `body`, with `length`.
        self.chunks = chunks


def with_origin(value, origin):
    """`value` (JSON data) with "{origin}" in its texts replaced by `origin`."""
    if isinstance(value, str):
        return value.replace("{origin}", origin)
    if isinstance(value, list):
        return [with_origin(item, origin) for item in value]
    if isinstance(value, dict):
        return {key: with_origin(item, origin) for key, item in value.items()}
    return value


def json_reply(value, status=200):
    return Reply(status, json.dumps(value, ensure_ascii=False).encode("utf-8"))


def error_reply(status, message):
    return json_reply({"statusCode": status, "message": message}, status)


def bytes_reply(data, content_type, status=200):
    return Reply(status, data, content_type)
