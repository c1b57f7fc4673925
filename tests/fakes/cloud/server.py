#!/usr/bin/env python3
"""Fake of the vendor's cloud service, for tests and the offline demo.

Serves on 127.0.0.1 and prints its port as the first line of stdout (logs
go to stderr). Exits when stdin closes, unless --keep-running is given.

  server.py [--port N] [--keep-running]

The API lives under /api (the application's cloud base address is
http://127.0.0.1:<port>/api); each family of endpoints is a routes_*.py
module of this folder and documents its own routes. Control endpoints for
tests live under /__control/ (routes_control.py): scripted replies, the
request log and reset. API replies (preflights included) carry CORS headers
for the application's own origins only (http_reply.cors_headers), so that
the web UI can call the API directly from its window or served page.
"""

import argparse
import pathlib
import sys
import time
import traceback

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "common"))
# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

import control  # noqa: E402
from http_reply import Reply, Request, cors_headers, error_reply  # noqa: E402
from loopback_server import LoopbackHandler, serve  # noqa: E402
from router import API_PREFIX, CONTROL_PREFIX, Router  # noqa: E402

ROUTER = Router()


class Handler(LoopbackHandler):
    def do_OPTIONS(self):
        self.send_reply(Reply(204, b"", "text/plain"))

    def handle_request(self):
        request = Request(self.command, self.path, self.headers, self.read_body())
        is_control = request.path.startswith(CONTROL_PREFIX)
        script = None
        if not is_control:
            control.log_request(request)
            script = control.take_script(request.method, request.path)
        if script is not None:
            time.sleep(script.delay_ms / 1000)
            if script.reply is not None:
                self.send_reply(script.reply)
                return
        handler, params = ROUTER.find(request.method, request.path)
        if handler is None:
            status = 404 if params is None else 405
            self.send_reply(error_reply(status, "no such route" if status == 404 else "method not allowed"))
            return
        request.params = params
        try:
            reply = handler(request)
        except Exception:  # a broken route answers 500 with its traceback
            reply = error_reply(500, traceback.format_exc())
        self.send_reply(reply)

    def send_reply(self, reply):
        if reply.close:
            self.close_connection = True
            return
        self.send_response(reply.status)
        headers = {"Content-Type": reply.content_type}
        if self.path.startswith(API_PREFIX + "/"):
            headers.update(cors_headers(self.headers.get("Origin")))
        if reply.chunks is None:
            headers["Content-Length"] = str(len(reply.body))
        headers.update(reply.headers)
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return
        if reply.chunks is not None:
            for chunk in reply.chunks:
                self.wfile.write(chunk)
        elif reply.truncate_at is not None:
            self.wfile.write(reply.body[:int(reply.truncate_at)])
            self.wfile.flush()
            self.close_connection = True
        else:
            self.wfile.write(reply.body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--keep-running", action="store_true", help="do not exit when stdin closes")
    options = parser.parse_args()

    ROUTER.load(HERE)
    control.on_reset(ROUTER.reset)
    serve(Handler, options.port, options.keep_running)


if __name__ == "__main__":
    main()
