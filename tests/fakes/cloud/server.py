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
import os
import pathlib
import sys
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

import control  # noqa: E402
from http_reply import Reply, Request, cors_headers, error_reply  # noqa: E402
from router import API_PREFIX, CONTROL_PREFIX, Router  # noqa: E402

ROUTER = Router()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        try:
            self.handle_request()
        except ConnectionError:
            # The client went away (time-out tests): nothing left to answer.
            self.close_connection = True

    do_POST = do_PUT = do_PATCH = do_DELETE = do_GET

    def do_OPTIONS(self):
        self.send_reply(Reply(204, b"", "text/plain"))

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
                if size == 0:
                    return b"".join(chunks)
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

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


def exit_when_stdin_closes():
    # The test process holds our stdin; its end (even a crash) ends us.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--keep-running", action="store_true", help="do not exit when stdin closes")
    options = parser.parse_args()

    ROUTER.load(HERE)
    control.on_reset(ROUTER.reset)
    server = ThreadingHTTPServer(("127.0.0.1", options.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    if not options.keep_running:
        threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
