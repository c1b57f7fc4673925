"""Control endpoints for tests; requests to them are not logged.

  POST /__control/reset      forget scripts, the request log and all state
  POST /__control/script     add scripted replies (an object or a list; see
                             control.Script)
  GET  /__control/requests   the request log, oldest first, as a JSON array
"""

import control
from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX


def reset_everything(request):
    control.reset()
    return json_reply({"ok": True})


def add_script(request):
    specs = request.json()
    if not isinstance(specs, (dict, list)):
        return error_reply(400, "script body must be a JSON object or array")
    try:
        control.add_scripts(specs)
    except (KeyError, TypeError, ValueError) as error:
        return error_reply(400, f"bad script: {error!r}")
    return json_reply({"ok": True})


def requests(request):
    return json_reply(control.logged_requests())


ROUTES = [
    ("POST", CONTROL_PREFIX + "reset", reset_everything),
    ("POST", CONTROL_PREFIX + "script", add_script),
    ("GET", CONTROL_PREFIX + "requests", requests),
]
