"""Product options: named lists of choices.

  GET /api/products/options/{optionKey}   {"optionKey", "name", "options": [{"label", "value",
                                          "promptGenerateRule"?, "category"?}]}, or 404; the
                                          request log keeps the x-locale header

Control:
  PUT /__control/products/options/{optionKey}   any JSON value, served as given
"""

import copy
import threading
from urllib.parse import unquote

from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

_DEMO_OPTIONS = {
    "scene_style": {
        "optionKey": "scene_style",
        "name": "场景风格",
        "options": [
            {"label": "极简白底", "value": "minimal_white", "promptGenerateRule": "pure white background, soft shadow",
             "category": "基础"},
            {"label": "北欧客厅", "value": "nordic_living", "类目": "家居"},
            {"label": "户外自然", "value": "outdoor"},
        ],
    },
}

_lock = threading.Lock()
_options = {}


def reset():
    with _lock:
        _options.clear()
        _options.update(copy.deepcopy(_DEMO_OPTIONS))


reset()


def option(request):
    with _lock:
        found = copy.deepcopy(_options.get(unquote(request.params["key"])))
    if found is None:
        return error_reply(404, "no such option")
    return json_reply(found)


def set_option(request):
    with _lock:
        _options[unquote(request.params["key"])] = request.json()
    return json_reply({"ok": True})


ROUTES = [
    ("GET", api(r"/products/options/(?P<key>[^/]+)"), option),
    ("PUT", CONTROL_PREFIX + r"products/options/(?P<key>[^/]+)", set_option),
]
