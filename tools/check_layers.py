#!/usr/bin/env python3
"""Checks the includes of the backend and the imports of the web UI against
the layers they may reach. Prints each breach as `file:line: rule` and exits
1 when there is any.

  check_layers.py [ROOT]      ROOT defaults to the checkout holding this file

Backend layers, bottom up (a layer may include its own and those below it):
  ground     src/core/base/   errors, text, Unicode, the records the store keeps
  infra      src/infra/       adapters: database, HTTP, processes, files, config
  products   src/products/    the catalog and its records
  rooms      src/core/<room>/ use cases, one room per subsystem
  app_state, api, shell       the hub, the commands, the two shells

Web UI: `shared/` imports no feature; no feature imports `features/home`.
"""

import pathlib
import re
import sys

ORDER = ("ground", "infra", "products", "rooms", "app_state", "api", "shell")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
IMPORT = re.compile(r"""(?:^|\s)(?:import|export)\b[^'"]*?from\s+['"]([^'"]+)['"]|^\s*import\s+['"]([^'"]+)['"]"""
                    r"""|\bimport\(\s*['"]([^'"]+)['"]\s*\)""")


def layer_of(relative):
    """The layer of a path under src/, or None for the entry points."""
    parts = pathlib.PurePosixPath(relative).parts
    if len(parts) < 2:
        return None
    if parts[0] == "core":
        return "ground" if len(parts) > 2 and parts[1] == "base" else "rooms"
    return parts[0] if parts[0] in ORDER else None


def backend_breaches(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        layer = layer_of(path.relative_to(src))
        if layer is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if not (src / target).exists():
                continue  # a generated or third-party header
            target_layer = layer_of(target)
            if target_layer is None or ORDER.index(target_layer) <= ORDER.index(layer):
                continue
            yield f"src/{path.relative_to(src)}:{number}: {layer} includes {target_layer} ({target})"


def web_imports(web_src, folder):
    for path in sorted(folder.rglob("*")):
        if path.suffix not in (".ts", ".tsx"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for match in IMPORT.finditer(line):
                specifier = next(group for group in match.groups() if group)
                if specifier.startswith("."):
                    yield path, number, specifier, (path.parent / specifier).resolve()


def is_within(target, folder):
    folder = folder.resolve()
    return target == folder or folder in target.parents


def web_breaches(web_src):
    features = web_src / "features"
    home = features / "home"
    for path, number, specifier, target in web_imports(web_src, web_src / "shared"):
        if is_within(target, features):
            yield f"webui/src/{path.relative_to(web_src)}:{number}: shared imports {specifier}"
    if not features.is_dir():
        return
    for feature in sorted(folder for folder in features.iterdir() if folder.is_dir() and folder.name != "home"):
        for path, number, specifier, target in web_imports(web_src, feature):
            if is_within(target, home):
                yield f"webui/src/{path.relative_to(web_src)}:{number}: feature imports features/home ({specifier})"


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    breaches = list(backend_breaches(root / "src")) + list(web_breaches(root / "webui" / "src"))
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"layers: {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
