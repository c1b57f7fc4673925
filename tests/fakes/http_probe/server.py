#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP client tests.

Prints its port on the first line of stdout and exits when stdin closes.

Routes:
  /echo[?delay_ms=N]          the request (method, path, lower-cased headers,
                              body, client port) as JSON
  /encoded/<coding>?text=T    T compressed with <coding> (gzip, deflate),
                              sent with Content-Encoding
  /raw/<coding>?text=T        the same bytes without Content-Encoding
  /multipart                  the parts of a multipart/form-data body as JSON
  /hang                       accepts the request, never answers
  /slow?chunks=N&size=S&delay_ms=D
                              N chunks of S bytes, D ms apart
  /redirect/<n>               n redirects, then answers like /echo
  /status/<code>              answers with that status
"""

import email.parser
import email.policy
import gzip
import json
import pathlib
import sys
import time
import zlib
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "common"))
# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

from loopback_server import LoopbackHandler, serve  # noqa: E402

ENCODERS = {
    "gzip": lambda data: gzip.compress(data, mtime=0),
    "deflate": zlib.compress,
}


class Handler(LoopbackHandler):
    def handle_request(self):
        url = urlsplit(self.path)
        query = {key: values[0] for key, values in parse_qs(url.query).items()}
        segments = url.path.strip("/").split("/")
        body = self.read_body()
        name, argument = segments[0], segments[1] if len(segments) > 1 else ""

        if name == "echo":
            time.sleep(int(query.get("delay_ms", "0")) / 1000)
            self.echo(body)
        elif name in ("encoded", "raw") and argument in ENCODERS:
            payload = ENCODERS[argument](query.get("text", "").encode())
            headers = {"Content-Encoding": argument} if name == "encoded" else {}
            self.answer(200, payload, "application/octet-stream", headers)
        elif name == "multipart":
            self.answer_json(200, {"parts": self.parse_multipart(body)})
        elif name == "hang":
            while True:
                time.sleep(3600)
        elif name == "slow":
            self.slow(int(query["chunks"]), int(query["size"]), int(query["delay_ms"]))
        elif name == "redirect" and argument.isdigit():
            remaining = int(argument)
            if remaining == 0:
                self.echo(body)
            else:
                self.answer(302, b"", "text/plain", {"Location": f"/redirect/{remaining - 1}"})
        elif name == "status" and argument.isdigit():
            self.answer(int(argument), f"status {argument}".encode(), "text/plain",
                        {"X-Probe-Status": argument})
        else:
            self.answer(404, b"no such route", "text/plain")

    def echo(self, body):
        self.answer_json(200, {
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("latin-1"),
            "clientPort": self.client_address[1],
        })

    def parse_multipart(self, body):
        head = f"Content-Type: {self.headers['Content-Type']}\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        return [{
            "name": part.get_param("name", header="content-disposition"),
            "fileName": part.get_filename(),
            "contentType": part.get("Content-Type"),
            "content": part.get_payload(decode=True).decode("latin-1"),
        } for part in message.iter_parts()]

    def slow(self, chunks, size, delay_ms):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(chunks * size))
        self.end_headers()
        for index in range(chunks):
            self.wfile.write(bytes([ord("a") + index % 26]) * size)
            self.wfile.flush()
            time.sleep(delay_ms / 1000)

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode(), "application/json")

    def answer(self, status, payload, content_type, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(payload)


def main():
    serve(Handler)


if __name__ == "__main__":
    main()
