"""What every loopback fake shares: a request handler base and the start-up.

A fake prints its port as the first line of stdout and, unless told to keep
running, exits when stdin closes (the test process holds it, so even a crash
of the test ends the fake).
"""

import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class LoopbackHandler(BaseHTTPRequestHandler):
    """Routes every method to `handle_request`; a client that went away
    (time-out and abort tests) ends the connection quietly."""

    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        try:
            self.handle_request()
        except ConnectionError:
            self.close_connection = True

    do_POST = do_PUT = do_PATCH = do_DELETE = do_GET

    def handle_request(self):
        raise NotImplementedError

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


def _exit_when_stdin_closes():
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def serve(handler_class, port=0, keep_running=False):
    server = ThreadingHTTPServer(("127.0.0.1", port), handler_class)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    if not keep_running:
        threading.Thread(target=_exit_when_stdin_closes, daemon=True).start()
    server.serve_forever()
