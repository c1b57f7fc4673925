#!/usr/bin/env python3
"""Fake of a local ComfyUI server, for tests.

  main.py [--listen HOST] [--port N] [--base-directory DIR] [--output-delay-ms N]
          [--exit-with-stdin]

Prints its port as the first line of stdout. Uploads are stored under
DIR/input, results are written as real PNG files under DIR/output (DIR/temp
for preview nodes) once a short delay has passed. Every route is served at
the root and under /api.

Like the real server, DIR defaults to the folder of this file and the server
runs until it is stopped, so the script can stand as a runtime bundle's
comfyui/main.py; tests pass --exit-with-stdin so that it ends with them.

What a submitted graph does is decided by the class_type of its nodes, so
one server serves every case:
  SaveImage           writes `batch_size` images (default 1) named after
                      `filename_prefix` ("a/b/name" -> subfolder "a/b"),
                      reported as descriptor objects
  PreviewImage        the same into temp/ with type "temp"
  FakePositionalImage one image reported as a [filename, subfolder, type] array
  FakeReportedImage   reports `filename`, `subfolder` and `type` from its
                      inputs as they are, and writes nothing
  FakeBrokenDescriptor reports an image list whose middle element lacks fields
  FakeTextOutput      an output without images
  FakeExecutionError  fails with an execution_error message
                      (`exception_message` input, node id and class)
  FakeErrorNoDetail   status_str "error" without an execution_error message
  FakeRejectPrompt    /prompt answers 400 with ComfyUI's error body

Like the real server it imports each custom node under DIR/custom_nodes at
start (a folder with __init__.py, or a .py file; names starting with "." or
ending ".disabled" and __pycache__ are skipped): the keys of a module's
NODE_CLASS_MAPPINGS join /object_info, and a module that fails to import is
reported with its traceback on stderr and adds nothing.

The environment variable FAKE_COMFYUI_UNREADY_MS=N makes /system_stats answer
503 for the first N ms after the start, like a server still loading.

Test files under DIR:
  fake-starts.log         one line (the pid) appended at each start
  import-fail-info.json   {"status": N, "body": JSON}: the answer of
                          /v2/customnode/import_fail_info_bulk; without it
                          every listed name maps to null, except names
                          starting with "broken"

Control routes (not logged):
  GET  /__control/requests   every request so far: method, path, query, body
                             (text bodies only), content type, the status
                             answered
  GET  /__control/last_prompt the last graph posted to /prompt
  POST /__control/script     {"path", "status", "body", "contentType",
                             "declaredLength"}: queues this reply for the
                             next request to that path that has no earlier
                             reply queued; a declaredLength beyond the body
                             closes the connection after the body
  POST /__control/reset      forgets requests, scripts and prompts
"""

import argparse
import email.parser
import importlib.util
import email.policy
import json
import os
import pathlib
import struct
import sys
import threading
import time
import traceback
import uuid
import zlib
from urllib.parse import parse_qs, unquote, urlsplit

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "common"))
# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

from loopback_server import LoopbackHandler, serve  # noqa: E402

API_PREFIX = "/api"
CONTROL_PREFIX = "/__control/"
# Node classes /object_info lists: the core ones and the fake ones above.
KNOWN_NODE_CLASSES = [
    "CheckpointLoaderSimple", "CLIPTextEncode", "KSampler", "LoadImage", "SaveImage", "PreviewImage",
    "VAEDecode", "FakePositionalImage", "FakeReportedImage", "FakeBrokenDescriptor", "FakeTextOutput",
    "FakeExecutionError", "FakeErrorNoDetail", "FakeRejectPrompt", "FakeInstalledNode",
]


def png_bytes(width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def contained(root, *parts):
    """`root` joined with `parts`, or None when that leaves `root`."""
    root = pathlib.Path(root).resolve()
    candidate = root.joinpath(*[part for part in parts if part]).resolve()
    return candidate if candidate == root or root in candidate.parents else None


def load_custom_nodes(base):
    """The class names the modules under base/custom_nodes declare."""
    root = pathlib.Path(base) / "custom_nodes"
    names = []
    if not root.is_dir():
        return names
    for entry in sorted(root.iterdir()):
        if entry.name.startswith(".") or entry.name.endswith(".disabled") or entry.name == "__pycache__":
            continue
        if entry.is_dir() and (entry / "__init__.py").is_file():
            spec = importlib.util.spec_from_file_location(
                f"custom_node_{entry.name}", entry / "__init__.py", submodule_search_locations=[str(entry)])
        elif entry.is_file() and entry.suffix == ".py":
            spec = importlib.util.spec_from_file_location(f"custom_node_{entry.stem}", entry)
        else:
            continue
        try:
            module = importlib.util.module_from_spec(spec)
            sys.modules[spec.name] = module
            spec.loader.exec_module(module)
            names.extend(str(name) for name in getattr(module, "NODE_CLASS_MAPPINGS", {}))
        except Exception as error:  # noqa: BLE001 - reported like the real server
            sys.modules.pop(spec.name, None)
            print(traceback.format_exc(), file=sys.stderr)
            print(f"Cannot import {entry} module for custom nodes: {error}", file=sys.stderr, flush=True)
    return names


class State:
    def __init__(self, base, output_delay_ms):
        self.base = pathlib.Path(base)
        self.output_delay = output_delay_ms / 1000
        self.ready_at = time.monotonic() + int(os.environ.get("FAKE_COMFYUI_UNREADY_MS", "0")) / 1000
        self.lock = threading.Lock()
        self.node_classes = KNOWN_NODE_CLASSES + [
            name for name in load_custom_nodes(base) if name not in KNOWN_NODE_CLASSES]
        self.reset()

    def reset(self):
        with self.lock:
            self.requests = []
            self.scripts = {}
            self.history = {}
            self.last_prompt = None
            self.counter = 0


STATE = None


class Handler(LoopbackHandler):
    def handle_request(self):
        self.record = None
        url = urlsplit(self.path)
        path = url.path
        body = self.read_body()
        if path.startswith(CONTROL_PREFIX):
            self.control(path[len(CONTROL_PREFIX):], body)
            return
        if path.startswith(API_PREFIX + "/"):
            path = path[len(API_PREFIX):]
        self.record_request(path, url.query, body)
        with STATE.lock:
            queue = STATE.scripts.get(path, [])
            script = queue.pop(0) if queue else None
        if script is not None:
            self.answer(script.get("status", 200), script.get("body", "").encode(),
                        script.get("contentType", "application/json"), script.get("declaredLength"))
            return
        query = {key: values[0] for key, values in parse_qs(url.query, keep_blank_values=True).items()}
        if self.command == "GET" and path == "/system_stats" and time.monotonic() < STATE.ready_at:
            self.answer(503, b"starting", "text/plain")
        elif self.command == "GET" and path == "/system_stats":
            self.answer_json(200, {"system": {"os": "posix", "comfyui_version": "fake", "python_version": sys.version},
                                   "devices": []})
        elif self.command == "GET" and path == "/object_info":
            self.answer_json(200, {name: {"input": {"required": {}}, "output": [], "name": name,
                                          "category": "fake"} for name in STATE.node_classes})
        elif self.command == "POST" and path == "/upload/image":
            self.upload(body)
        elif self.command == "POST" and path == "/prompt":
            self.prompt(body)
        elif self.command == "GET" and path.startswith("/history/"):
            self.history(unquote(path[len("/history/"):]))
        elif self.command == "GET" and path == "/view":
            self.view(query)
        elif self.command == "POST" and path == "/v2/customnode/import_fail_info_bulk":
            self.import_fail_info(body)
        else:
            self.answer(404, b"404: Not Found", "text/plain")

    def import_fail_info(self, body):
        fixture = STATE.base / "import-fail-info.json"
        if fixture.is_file():
            reply = json.loads(fixture.read_text())
            self.answer_json(reply.get("status", 200), reply.get("body"))
            return
        names = json.loads(body).get("cnr_list", [])
        self.answer_json(200, {name: ({"msg": f"{name} failed to import"} if name.startswith("broken") else None)
                               for name in names})

    def record_request(self, path, query, body):
        content_type = self.headers.get("Content-Type", "")
        text = None if content_type.startswith("multipart/") else body.decode("utf-8", "replace")
        self.record = {"method": self.command, "path": path, "rawPath": self.path, "query": query, "body": text,
                       "contentType": content_type, "status": None}
        with STATE.lock:
            STATE.requests.append(self.record)

    def control(self, name, body):
        if name == "requests":
            with STATE.lock:
                self.answer_json(200, STATE.requests)
        elif name == "last_prompt":
            with STATE.lock:
                self.answer_json(200, STATE.last_prompt)
        elif name == "script":
            spec = json.loads(body)
            with STATE.lock:
                STATE.scripts.setdefault(spec["path"], []).append(spec)
            self.answer_json(200, {"ok": True})
        elif name == "reset":
            STATE.reset()
            self.answer_json(200, {"ok": True})
        else:
            self.answer(404, b"no such control route", "text/plain")

    def upload(self, body):
        head = f"Content-Type: {self.headers['Content-Type']}\r\n\r\n".encode()
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(head + body)
        fields, image = {}, None
        for part in message.iter_parts():
            name = part.get_param("name", header="content-disposition")
            if name == "image":
                image = (part.get_filename(), part.get_payload(decode=True))
            else:
                fields[name] = part.get_payload(decode=True).decode()
        if image is None or not image[0]:
            self.answer(400, b"", "text/plain")
            return
        subfolder = fields.get("subfolder", "")
        folder = contained(STATE.base / "input", subfolder)
        target = folder and contained(folder, image[0])
        if target is None:
            self.answer(400, b"", "text/plain")
            return
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(image[1])
        self.answer_json(200, {"name": target.name, "subfolder": subfolder, "type": "input"})

    def prompt(self, body):
        try:
            graph = json.loads(body)["prompt"]
        except (ValueError, KeyError, TypeError):
            self.answer_json(400, {"error": {"type": "invalid_prompt", "message": "Invalid prompt",
                                             "details": "no prompt", "extra_info": {}}, "node_errors": {}})
            return
        with STATE.lock:
            STATE.last_prompt = graph
            STATE.counter += 1
            number = STATE.counter
        nodes = graph if isinstance(graph, dict) else {}
        classes = {node_id: node.get("class_type") for node_id, node in nodes.items() if isinstance(node, dict)}
        rejected = [node_id for node_id, kind in classes.items() if kind == "FakeRejectPrompt"]
        if rejected:
            self.answer_json(400, {
                "error": {"type": "prompt_outputs_failed_validation", "message": "Prompt outputs failed validation",
                          "details": "", "extra_info": {}},
                "node_errors": {node_id: {"errors": [{"type": "value_not_valid", "message": "rejected by the fake"}],
                                          "dependent_outputs": [], "class_type": "FakeRejectPrompt"}
                                for node_id in rejected}})
            return
        prompt_id = str(uuid.uuid4())
        with STATE.lock:
            STATE.history[prompt_id] = {"ready_at": time.monotonic() + STATE.output_delay, "graph": nodes,
                                        "number": number, "entry": None}
        self.answer_json(200, {"prompt_id": prompt_id, "number": number, "node_errors": {}})

    def history(self, prompt_id):
        with STATE.lock:
            run = STATE.history.get(prompt_id)
            if run is None or time.monotonic() < run["ready_at"]:
                self.answer_json(200, {})
                return
            if run["entry"] is None:
                run["entry"] = self.execute(prompt_id, run)
            self.answer_json(200, {prompt_id: run["entry"]})

    def execute(self, prompt_id, run):
        start = ["execution_start", {"prompt_id": prompt_id, "timestamp": int(time.time() * 1000)}]
        cached = ["execution_cached", {"nodes": [], "prompt_id": prompt_id, "timestamp": int(time.time() * 1000)}]
        outputs, messages, status = {}, [start, cached], "success"
        for node_id in sorted(run["graph"]):
            node = run["graph"][node_id]
            inputs = node.get("inputs", {}) if isinstance(node, dict) else {}
            kind = node.get("class_type") if isinstance(node, dict) else None
            if kind == "FakeExecutionError":
                messages.append(["execution_error", {
                    "prompt_id": prompt_id, "node_id": node_id, "node_type": kind, "executed": [],
                    "exception_message": inputs.get("exception_message", "failed"),
                    "exception_type": "RuntimeError", "traceback": [], "current_inputs": {},
                    "current_outputs": {}, "timestamp": int(time.time() * 1000)}])
                status = "error"
            elif kind == "FakeErrorNoDetail":
                status = "error"
            elif kind in ("SaveImage", "PreviewImage"):
                images = self.write_images(run, node_id, inputs, "output" if kind == "SaveImage" else "temp")
                outputs[node_id] = {"images": images}
            elif kind == "FakePositionalImage":
                images = self.write_images(run, node_id, inputs, "output")
                outputs[node_id] = {"images": [[image["filename"], image["subfolder"], image["type"]]
                                               for image in images]}
            elif kind == "FakeReportedImage":
                outputs[node_id] = {"images": [{key: inputs.get(key, "") for key in ("filename", "subfolder", "type")}]}
            elif kind == "FakeBrokenDescriptor":
                images = self.write_images(run, node_id, dict(inputs, batch_size=2), "output")
                outputs[node_id] = {"images": [images[0], {"filename": "broken.png"}, images[1]]}
            elif kind == "FakeTextOutput":
                outputs[node_id] = {"text": ["no image here"]}
        if status == "success":
            messages.append(["execution_success", {"prompt_id": prompt_id, "timestamp": int(time.time() * 1000)}])
        return {
            "prompt": [run["number"], prompt_id, run["graph"], {}, sorted(outputs)],
            "outputs": outputs,
            "status": {"status_str": status, "completed": status == "success", "messages": messages},
            "meta": {node_id: {"node_id": node_id, "display_node": node_id, "parent_node": None,
                               "real_node_id": node_id} for node_id in outputs},
        }

    def write_images(self, run, node_id, inputs, storage_type):
        prefix = str(inputs.get("filename_prefix", "ComfyUI"))
        subfolder, _, stem = prefix.rpartition("/")
        folder = contained(STATE.base / storage_type, subfolder)
        if folder is None:
            return []
        folder.mkdir(parents=True, exist_ok=True)
        images = []
        for index in range(int(inputs.get("batch_size", 1))):
            name = f"{stem}_{run['number']:05}_{node_id}_{index}_.png"
            colour = (40 * index % 256, 120, 200)
            (folder / name).write_bytes(png_bytes(int(inputs.get("width", 8)), int(inputs.get("height", 6)), colour))
            images.append({"filename": name, "subfolder": subfolder, "type": storage_type})
        return images

    def view(self, query):
        folder = contained(STATE.base / query.get("type", "output"), query.get("subfolder", ""))
        target = folder and contained(folder, query.get("filename", ""))
        if target is None or not target.is_file():
            self.answer(404, b"404: Not Found", "text/plain")
            return
        self.answer(200, target.read_bytes(), "image/png")

    def answer_json(self, status, value):
        self.answer(status, json.dumps(value).encode(), "application/json")

    def answer(self, status, payload, content_type, declared_length=None):
        """A `declared_length` beyond the payload breaks the body off there."""
        # Some routes answer while holding STATE.lock: one key of a dict is
        # set without it.
        if self.record is not None:
            self.record["status"] = status
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(declared_length or len(payload)))
        self.end_headers()
        self.wfile.write(payload)
        if declared_length is not None:
            self.close_connection = True


def main():
    global STATE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--base-directory", default=None)
    parser.add_argument("--output-delay-ms", type=int, default=150)
    parser.add_argument("--exit-with-stdin", action="store_true")
    options = parser.parse_args()
    if options.listen not in ("127.0.0.1", "localhost"):
        parser.error("the fake listens on loopback only")
    base = options.base_directory or str(pathlib.Path(__file__).resolve().parent)
    for folder in ("input", "output", "temp"):
        os.makedirs(os.path.join(base, folder), exist_ok=True)
    with open(os.path.join(base, "fake-starts.log"), "a") as starts:
        starts.write(f"{os.getpid()}\n")
    STATE = State(base, options.output_delay_ms)
    serve(Handler, options.port, keep_running=not options.exit_with_stdin)


if __name__ == "__main__":
    main()
