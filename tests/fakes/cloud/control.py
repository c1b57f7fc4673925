"""What tests steer and read: scripted replies and the request log."""

import threading
import zlib

from http_reply import Reply, json_reply

_lock = threading.Lock()
_requests = []
_scripts = []
_reset_hooks = []


def on_reset(hook):
    _reset_hooks.append(hook)


def reset():
    with _lock:
        _requests.clear()
        _scripts.clear()
    for hook in _reset_hooks:
        hook()


def log_request(request):
    with _lock:
        _requests.append(request.log_entry())


def logged_requests():
    with _lock:
        return list(_requests)


class Script:
    """One scripted answer for requests of `method` ("*" for any) to `path`.

    Fields of the control body: method, path, status, json or body (text),
    headers, delayMs, close (drop the connection unanswered), truncateAt
    (send only that many body bytes), repeat (send the body that many times
    over, streamed), gzip (send it gzip-compressed, with its
    Content-Encoding), times (how many requests it answers; 0 for every one
    until reset). Without status, json, body, close or truncateAt the route
    itself answers, after the delay."""

    def __init__(self, spec):
        self.method = spec.get("method", "*").upper()
        self.path = spec["path"]
        self.delay_ms = int(spec.get("delayMs", 0))
        self.remaining = int(spec.get("times", 1))
        self.reply = None
        if any(key in spec for key in ("status", "json", "body", "close", "truncateAt")):
            status = int(spec.get("status", 200))
            if "json" in spec:
                reply = json_reply(spec["json"], status)
            else:
                reply = Reply(status, spec.get("body", "").encode("utf-8"), "text/plain; charset=utf-8")
            reply.headers = dict(spec.get("headers", {}))
            reply.close = bool(spec.get("close", False))
            reply.truncate_at = spec.get("truncateAt")
            repeat = int(spec.get("repeat", 1))
            if spec.get("gzip"):
                reply.body = _gzipped(reply.body, repeat)
                reply.headers["Content-Encoding"] = "gzip"
            elif repeat != 1:
                reply.chunks = _Repeated(reply.body, repeat)
                reply.headers["Content-Length"] = str(len(reply.body) * repeat)
            self.reply = reply

    def matches(self, method, path):
        return self.path == path and self.method in ("*", method)


class _Repeated:
    """`body` `count` times, as chunks; iterable again for every answer."""

    def __init__(self, body, count):
        self.body = body
        self.count = count

    def __iter__(self):
        return (self.body for _ in range(self.count))


def _gzipped(body, count):
    compressor = zlib.compressobj(wbits=31)
    return b"".join(compressor.compress(body) for _ in range(count)) + compressor.flush()


def add_scripts(specs):
    scripts = [Script(spec) for spec in (specs if isinstance(specs, list) else [specs])]
    with _lock:
        _scripts.extend(scripts)


def take_script(method, path):
    """The first script for the request, counted as used; None when none."""
    with _lock:
        for index, script in enumerate(_scripts):
            if script.matches(method, path):
                if script.remaining == 1:
                    del _scripts[index]
                elif script.remaining > 1:
                    script.remaining -= 1
                return script
    return None
