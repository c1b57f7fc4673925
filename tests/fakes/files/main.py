"""A loopback file server for preparation downloads.

    main.py ROOT

GET /<path> serves ROOT/<path>; a path ending in "/" serves its index.html
as text/html (enough for a PEP 503 package index). Faults are scripted per path with
POST /__control/fault {"path", "failTimes", "status", "trickleBytes",
"trickleDelayMs", "shortBy"}: the first `failTimes` requests get `status`
(default 503); a trickle sends the body in pieces of `trickleBytes` with a
pause between them; `shortBy` announces that many bytes more than it sends
and closes the connection. GET /__control/requests lists the paths asked for.
"""

import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from loopback_server import LoopbackHandler, serve  # noqa: E402

ROOT = os.path.abspath(sys.argv[1])
LOCK = threading.Lock()
FAULTS = {}
REQUESTS = []


class Handler(LoopbackHandler):
    def reply(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_request(self):
        path = self.path.split("?", 1)[0]
        if path.startswith("/__control/"):
            return self.control(path)
        with LOCK:
            REQUESTS.append(path)
            fault = FAULTS.get(path, {})
            if fault.get("failTimes", 0) > 0:
                fault["failTimes"] -= 1
                return self.reply(fault.get("status", 503), b"scripted failure", "text/plain")
        file = os.path.normpath(os.path.join(ROOT, path.lstrip("/"), "index.html" if path.endswith("/") else ""))
        if not file.startswith(ROOT + os.sep) or not os.path.isfile(file):
            return self.reply(404, b"not found", "text/plain")
        with open(file, "rb") as handle:
            body = handle.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html" if file.endswith(".html") else "application/octet-stream")
        self.send_header("Content-Length", str(len(body) + fault.get("shortBy", 0)))
        self.end_headers()
        piece = fault.get("trickleBytes") or len(body) or 1
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            if fault.get("trickleDelayMs") and start + piece < len(body):
                time.sleep(fault["trickleDelayMs"] / 1000)
        if fault.get("shortBy"):
            self.close_connection = True

    def control(self, path):
        if path == "/__control/fault":
            fault = json.loads(self.read_body() or b"{}")
            with LOCK:
                FAULTS[fault["path"]] = fault
            return self.reply(200, b"null", "application/json")
        if path == "/__control/requests":
            with LOCK:
                body = json.dumps(REQUESTS).encode()
            return self.reply(200, body, "application/json")
        return self.reply(404, b"null", "application/json")


if __name__ == "__main__":
    serve(Handler)
