"""Route tables: each routes_*.py module of this folder holds ROUTES, a list
of (method, path pattern, handler), and may define reset() for its state.
Patterns are regular expressions matched against the whole path; named
groups land in request.params. API routes live under API_PREFIX, since the
application's cloud base address ends in it."""

import importlib
import pathlib
import re

API_PREFIX = "/api"
CONTROL_PREFIX = "/__control/"


def api(path):
    return API_PREFIX + path


class Router:
    def __init__(self):
        self.routes = []
        self.modules = []

    def load(self, folder):
        for path in sorted(pathlib.Path(folder).glob("routes_*.py")):
            module = importlib.import_module(path.stem)
            self.modules.append(module)
            for method, pattern, handler in module.ROUTES:
                self.routes.append((method, re.compile(pattern), handler))

    def find(self, method, path):
        """(handler, params), or (None, None); a path known only for another
        method gives (None, {})."""
        known_path = False
        for route_method, pattern, handler in self.routes:
            match = pattern.fullmatch(path)
            if not match:
                continue
            if route_method == method:
                return handler, match.groupdict()
            known_path = True
        return None, ({} if known_path else None)

    def reset(self):
        for module in self.modules:
            if hasattr(module, "reset"):
                module.reset()
