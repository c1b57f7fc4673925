"""Generation tasks and their result files.

  POST /api/tasks                        {"productType", "clientTaskId", "input"} -> task record
  POST /api/tasks/multipart              form: productType, input (JSON text), clientTaskId,
                                         then image, referenceImage, referenceVideo,
                                         extraProductImage... file parts -> task record
  GET  /api/tasks/lookup/by-client-task-id/{clientTaskId}   task record, or 404
  GET  /api/tasks/{id}                   task record (advances its status sequence)
  POST /api/tasks/query                  {"taskIds": [...]} -> the known ones, in that order
                                         (each advanced one step)
  GET  /files/{name}                     a result file: put by a test, or made for a task

Every API call needs a bearer token the fake issued (401 otherwise). A task
record has id, clientTaskId, provider "fal", providerTaskId, status,
resultText, output, errorMessage. Its statuses follow the plan of its client
task id (else the plan of its product type, else the plan "*", else queued,
running, success): the create reply shows the first, every poll or query
moves one step on and the last one stays. In a plan, "{origin}" inside any
text of output becomes the address the client reached us at. A task that
follows no plan, or a plan with "makeResults": true, succeeds with real result
files (demo_results.py): pictures, or a clip for a product whose catalog
entry has cloudConfig.resultMode "video", made from its uploaded "image"
part (else its first uploaded picture) when it has one.

Control:
  PUT  /__control/tasks/plans            {clientTaskId, productType or "*": {"statuses": [...],
                                         "output": any, "errorMessage", "resultText",
                                         "makeResults"}} (merged into the plans; a task
                                         takes its plan when it is created)
  PUT  /__control/tasks/{id}/plan        a plan as above for that stored task alone, followed
                                         from its next poll on (which shows its first status)
  POST /__control/tasks/lose-replies     [{"status", "body"} or {"close": true}, ...]: the next
                                         create requests make their task, then answer so
  GET  /__control/tasks                  every task as stored, with "productType", "input",
                                         "token" and the multipart "parts" (name, fileName,
                                         contentType, size, and text for text parts)
  PUT  /__control/files/{name}           raw body, served with the request's Content-Type
"""

import copy
import json
import re
import threading
from urllib.parse import unquote

import accounts
import demo_results
import routes_products
from http_reply import Reply, bytes_reply, error_reply, json_reply, with_origin
from router import CONTROL_PREFIX, api

DEFAULT_PLAN = {"statuses": ["queued", "running", "success"], "makeResults": True}
IMAGE_PART_TYPES = ("image/",)
RESULT_FILE = re.compile(r"(?P<task>ct-\d+)-(?P<index>\d+)\.(?:png|mp4)")
RECORD_KEYS = ("id", "clientTaskId", "provider", "providerTaskId", "status", "resultText", "output", "errorMessage")

_lock = threading.Lock()
_tasks = {}
_order = []
_plans = {}
_lost_replies = []
_files = {}


def reset():
    with _lock:
        _tasks.clear()
        _order.clear()
        _plans.clear()
        _lost_replies.clear()
        _files.clear()


def _authorised(request):
    return accounts.user_for_token(request.bearer_token() or "") is not None


def _public(task):
    return {key: task[key] for key in RECORD_KEYS}


def _show_step(task):
    plan = task["plan"]
    statuses = plan.get("statuses") or DEFAULT_PLAN["statuses"]
    status = statuses[min(task["step"], len(statuses) - 1)]
    task["status"] = status
    final = status in ("success", "failed", "canceled")
    if status == "success" and plan.get("makeResults"):
        task["output"] = {"artifacts": _result_artifacts(task)}
    else:
        task["output"] = with_origin(copy.deepcopy(plan.get("output")), task["origin"]) if final else None
    task["errorMessage"] = plan.get("errorMessage") if status == "failed" else None
    task["resultText"] = plan.get("resultText") if final else None


def _makes_video(product_type):
    for product in routes_products.current_catalog().get("products") or []:
        if isinstance(product, dict) and product.get("productType") == product_type:
            config = product.get("cloudConfig")
            return isinstance(config, dict) and config.get("resultMode") == "video"
    return False


def _result_artifacts(task):
    if task["video"]:
        return [{"url": f"{task['origin']}/files/{task['id']}-1.mp4", "kind": "video", "contentType": "video/mp4"}]
    return [{"url": f"{task['origin']}/files/{task['id']}-{index}.png", "kind": "image", "contentType": "image/png"}
            for index in range(1, demo_results.picture_count(task["input"]) + 1)]


def _source_picture(parts):
    """The bytes of the uploaded "image" part, else of the first picture part."""
    pictures = [part for part in parts or [] if part.get("fileName") is not None
                and str(part.get("contentType") or "").startswith(IMAGE_PART_TYPES)]
    named = [part for part in pictures if part.get("name") == "image"]
    chosen = (named or pictures or [None])[0]
    return chosen["payload"] if chosen else None


def _advance(task):
    task["step"] += 1
    _show_step(task)


def _plan_for(client_task_id, product_type):
    for key in (client_task_id, product_type, "*"):
        if key in _plans:
            return _plans[key]
    return DEFAULT_PLAN


def _create(request, product_type, client_task_id, task_input, parts):
    source = _source_picture(parts)
    parts = [{key: value for key, value in part.items() if key != "payload"} for part in parts] if parts is not None else None
    video = _makes_video(product_type)
    with _lock:
        number = len(_order) + 1
        task = {
            "id": f"ct-{number:04d}", "clientTaskId": client_task_id, "provider": "fal",
            "providerTaskId": f"fal-{number:04d}", "productType": product_type, "input": task_input,
            "token": request.bearer_token(), "parts": parts, "origin": request.origin(), "step": 0,
            "plan": copy.deepcopy(_plan_for(client_task_id, product_type)),
            "source": source, "video": video,
        }
        _show_step(task)
        _tasks[task["id"]] = task
        _order.append(task["id"])
        lost = _lost_replies.pop(0) if _lost_replies else None
        record = _public(task)
    if lost is None:
        return json_reply(record)
    if lost.get("close"):
        return Reply(close=True)
    return Reply(int(lost.get("status", 504)), str(lost.get("body", "")).encode("utf-8"), "text/plain; charset=utf-8")


def create(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    body = request.json()
    if not isinstance(body, dict) or not isinstance(body.get("productType"), str) \
            or not isinstance(body.get("clientTaskId"), str) or "input" not in body:
        return error_reply(400, "productType, clientTaskId and input are required")
    return _create(request, body["productType"], body["clientTaskId"], body["input"], None)


def create_multipart(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    parts = request.form_parts(with_payload=True)
    if parts is None:
        return error_reply(400, "multipart form expected")
    texts = {part["name"]: part.get("text") for part in parts if "text" in part}
    try:
        task_input = json.loads(texts.get("input") or "")
    except ValueError:
        return error_reply(400, "input must be JSON text")
    if not texts.get("productType") or not texts.get("clientTaskId"):
        return error_reply(400, "productType and clientTaskId are required")
    return _create(request, texts["productType"], texts["clientTaskId"], task_input, parts)


def lookup(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    client_task_id = unquote(request.params["client_id"])
    with _lock:
        for task_id in reversed(_order):
            if _tasks[task_id]["clientTaskId"] == client_task_id:
                return json_reply(_public(_tasks[task_id]))
    return error_reply(404, "task not found")


def poll(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    with _lock:
        task = _tasks.get(unquote(request.params["id"]))
        if task is None:
            return error_reply(404, "task not found")
        _advance(task)
        return json_reply(_public(task))


def query(request):
    if not _authorised(request):
        return error_reply(401, "unauthorized")
    body = request.json()
    ids = body.get("taskIds") if isinstance(body, dict) else None
    if not isinstance(ids, list):
        return error_reply(400, "taskIds must be an array")
    records = []
    with _lock:
        for task_id in ids:
            task = _tasks.get(task_id) if isinstance(task_id, str) else None
            if task is not None:
                _advance(task)
                records.append(_public(task))
    return json_reply(records)


def _make_result(name):
    """Makes a task's result file once; None when `name` is none of them."""
    match = RESULT_FILE.fullmatch(name)
    with _lock:
        task = _tasks.get(match["task"]) if match else None
        if task is None or not task["plan"].get("makeResults") or task["status"] != "success" \
                or not any(artifact["url"].endswith("/" + name) for artifact in task["output"]["artifacts"]):
            return None
        source, task_input, video = task["source"], copy.deepcopy(task["input"]), task["video"]
    index = int(match["index"]) - 1
    make = (lambda picture: demo_results.make_clip(picture, task_input)) if video \
        else (lambda picture: demo_results.make_picture(picture, task_input, index))
    try:
        body = make(source)
    except demo_results.ResultError:
        if source is None:
            raise
        body = make(None)  # an upload ffmpeg cannot read gives way to a made-up picture
    found = (body, "video/mp4" if video else "image/png")
    with _lock:
        _files.setdefault(name, found)
    return found


def result_file(request):
    name = unquote(request.params["name"])
    with _lock:
        found = _files.get(name)
    if found is None:
        found = _make_result(name)
    if found is None:
        return error_reply(404, "no such file")
    return bytes_reply(*found)


def set_plans(request):
    plans = request.json()
    if not isinstance(plans, dict):
        return error_reply(400, "plans must be a JSON object")
    with _lock:
        _plans.update(plans)
    return json_reply({"ok": True})


def set_task_plan(request):
    plan = request.json()
    if not isinstance(plan, dict):
        return error_reply(400, "a plan must be a JSON object")
    with _lock:
        task = _tasks.get(unquote(request.params["id"]))
        if task is None:
            return error_reply(404, "task not found")
        task["plan"] = copy.deepcopy(plan)
        task["step"] = -1
    return json_reply({"ok": True})


def lose_replies(request):
    replies = request.json()
    if not isinstance(replies, list):
        return error_reply(400, "a JSON array of replies expected")
    with _lock:
        _lost_replies.extend(replies)
    return json_reply({"ok": True})


def stored_tasks(request):
    with _lock:
        return json_reply([{key: value for key, value in _tasks[task_id].items() if key not in ("plan", "source")}
                           for task_id in _order])


def put_file(request):
    with _lock:
        _files[unquote(request.params["name"])] = (
            request.body, request.headers.get("content-type", "application/octet-stream"))
    return json_reply({"ok": True})


ROUTES = [
    ("POST", api("/tasks"), create),
    ("POST", api("/tasks/multipart"), create_multipart),
    ("POST", api("/tasks/query"), query),
    ("GET", api(r"/tasks/lookup/by-client-task-id/(?P<client_id>[^/]+)"), lookup),
    ("GET", api(r"/tasks/(?P<id>[^/]+)"), poll),
    ("GET", r"/files/(?P<name>[^/]+)", result_file),
    ("PUT", CONTROL_PREFIX + "tasks/plans", set_plans),
    ("PUT", CONTROL_PREFIX + r"tasks/(?P<id>[^/]+)/plan", set_task_plan),
    ("POST", CONTROL_PREFIX + "tasks/lose-replies", lose_replies),
    ("GET", CONTROL_PREFIX + "tasks", stored_tasks),
    ("PUT", CONTROL_PREFIX + r"files/(?P<name>[^/]+)", put_file),
]
