"""Product catalog and runtime environment settings.

  GET /api/products/catalog?clientVersion=V     the catalog snapshot, unfiltered
      (products above V included: the client filters them out); the request
      log keeps the x-locale header
  GET /api/products/runtime-env-configs         a JSON array of entries

The demo catalog (demo_catalog.json beside this file) covers every form field
type, a local product with its package, categories, points rules, one
product above the client version and every product the workspace names. Its
"{origin}" stands for the address the client reached us at, so its package
downloads come from this server (routes_demo_packages.py); its form labels
and placeholders come in the language of the x-locale header (demo_labels.py;
as written, in Chinese, without one).

Control:
  PUT /__control/products/catalog               any JSON value, served as given
  PUT /__control/products/runtime-env-configs   any JSON value, served as given
Scripted replies (routes_control.py) give the 503s, dropped connections,
slow and malformed replies.
"""

import copy
import json
import pathlib
import threading

import demo_labels
from http_reply import json_reply, with_origin
from router import CONTROL_PREFIX, api

_DEMO_CATALOG = json.loads((pathlib.Path(__file__).resolve().parent / "demo_catalog.json").read_text("utf-8"))

# "{origin}" stands for the address the client reached us at.
_DEMO_RUNTIME_ENV_CONFIGS = [
    {"scopeType": "global", "scopeRef": "runtime_bundle", "envKey": "RUNTIME_SETUP_SKIP_GUIDE",
     "valueTemplate": "false", "enabled": True, "updatedAt": 1735689600000},
    {"scopeType": "global", "scopeRef": "runtime_bundle", "envKey": "RUNTIME_BUNDLE_DOWNLOAD_URL_LINUX_X64",
     "valueTemplate": "{origin}/downloads/runtime-bundle-linux-x64.7z", "enabled": True, "updatedAt": 1735689600000},
    {"scopeType": "global", "scopeRef": "runtime_bundle", "envKey": "RUNTIME_BUNDLE_DOWNLOAD_URL",
     "valueTemplate": "{origin}/downloads/runtime-bundle.7z", "enabled": True, "updatedAt": 1735689600000},
    {"scopeType": "global", "scopeRef": "comfyui", "envKey": "HF_HOME",
     "valueTemplate": "${dataRoot}/hf-cache", "enabled": True, "updatedAt": 1735689600000},
    {"scopeType": "global", "scopeRef": "comfyui", "envKey": "PYTORCH_ENABLE_MPS_FALLBACK",
     "valueTemplate": "1", "enabled": False, "updatedAt": 1735689600000},
]

_lock = threading.Lock()
_catalog = None
# Whether _catalog was put by a test, and is served as given.
_catalog_given = False
_runtime_env_configs = None


def reset():
    global _catalog, _catalog_given, _runtime_env_configs
    with _lock:
        _catalog = copy.deepcopy(_DEMO_CATALOG)
        _catalog_given = False
        _runtime_env_configs = None


reset()


def current_catalog():
    """The catalog as served now; an empty object when it is not one."""
    with _lock:
        return copy.deepcopy(_catalog) if isinstance(_catalog, dict) else {}


def catalog(request):
    with _lock:
        if _catalog_given:
            return json_reply(copy.deepcopy(_catalog))
        demo = with_origin(_catalog, request.origin())
    return json_reply(demo_labels.localized(demo, demo_labels.request_language(request), demo_labels.CATALOG_KEYS))


def runtime_env_configs(request):
    with _lock:
        configs = copy.deepcopy(_runtime_env_configs)
    if configs is None:
        configs = with_origin(_DEMO_RUNTIME_ENV_CONFIGS, request.origin())
    return json_reply(configs)


def set_catalog(request):
    global _catalog, _catalog_given
    with _lock:
        _catalog = request.json()
        _catalog_given = True
    return json_reply({"ok": True})


def set_runtime_env_configs(request):
    global _runtime_env_configs
    with _lock:
        _runtime_env_configs = request.json()
    return json_reply({"ok": True})


ROUTES = [
    ("GET", api("/products/catalog"), catalog),
    ("GET", api("/products/runtime-env-configs"), runtime_env_configs),
    ("PUT", CONTROL_PREFIX + "products/catalog", set_catalog),
    ("PUT", CONTROL_PREFIX + "products/runtime-env-configs", set_runtime_env_configs),
]
