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

A room includes another room only along an edge of ROOM_EDGES, a list that
must stay acyclic: a room that needs a higher one takes an interface instead.

Web UI: `shared/` imports no feature; no feature imports `features/home`;
`features/workspace` imports only the features of WORKSPACE_IMPORTS.
"""

import pathlib
import re
import sys

ORDER = ("ground", "infra", "products", "rooms", "app_state", "api", "shell")

# The rooms each room may include; a room not named here includes none.
ROOM_EDGES = {
    "cloud_artifacts": ("image", "tasks"),
    "cloud_sync": ("cloud_artifacts", "tasks"),
    "execution": ("cloud_artifacts", "cloud_sync", "image", "tasks"),
    "library": ("cloud_sync", "tasks"),
    # Video probes, cuts, posters, frame strips and picture commands over the
    # image room; text reading over infra alone.
    "media": ("image",),
    "ocr": (),
}

# The features that `features/workspace` may import.
WORKSPACE_IMPORTS = ("assetLibrary", "auth", "inspiration", "pipeline", "start")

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


def room_of(relative):
    """The room of a path under src/core/, or None outside the rooms."""
    parts = pathlib.PurePosixPath(relative).parts
    return parts[1] if layer_of(relative) == "rooms" and len(parts) > 2 else None


def edge_cycle(edges):
    """The first cycle of `edges` as a list of rooms that ends where it
    starts, or None when the edges are acyclic."""
    done = set()

    def visit(room, path):
        if room in path:
            return path[path.index(room):] + [room]
        if room in done:
            return None
        for target in edges.get(room, ()):
            cycle = visit(target, path + [room])
            if cycle:
                return cycle
        done.add(room)
        return None

    for room in sorted(edges):
        cycle = visit(room, [])
        if cycle:
            return cycle
    return None


def edge_breaches(edges):
    cycle = edge_cycle(edges)
    if cycle:
        yield f"tools/check_layers.py: room edges form a cycle ({' -> '.join(cycle)})"


def room_breach(relative, target):
    room, target_room = room_of(relative), room_of(target)
    if room is None or target_room is None or room == target_room or target_room in ROOM_EDGES.get(room, ()):
        return None
    return f"room {room} includes room {target_room} ({target})"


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
            place = f"src/{path.relative_to(src)}:{number}"
            target_layer = layer_of(target)
            if target_layer is None:
                continue
            if ORDER.index(target_layer) > ORDER.index(layer):
                yield f"{place}: {layer} includes {target_layer} ({target})"
            elif breach := room_breach(path.relative_to(src), target):
                yield f"{place}: {breach}"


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


def feature_of(target, features):
    """The feature folder holding `target`, or None outside the features."""
    features = features.resolve()
    if target == features or features not in target.parents:
        return None
    return target.relative_to(features).parts[0]


def workspace_may_import(feature):
    return feature in (None, "workspace", *WORKSPACE_IMPORTS)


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
            elif feature.name == "workspace" and not workspace_may_import(feature_of(target, features)):
                other = feature_of(target, features)
                yield f"webui/src/{path.relative_to(web_src)}:{number}: features/workspace imports features/{other} ({specifier})"


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    breaches = list(edge_breaches(ROOM_EDGES)) + list(backend_breaches(root / "src")) + list(web_breaches(root / "webui" / "src"))
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"layers: {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
