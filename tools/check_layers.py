#!/usr/bin/env python3
"""Checks the includes of the backend and the imports of the web UI against
the layers they may reach. Prints each breach as `file:line: rule` and exits
1 when there is any.

  check_layers.py [ROOT]      ROOT defaults to the checkout holding this file
"""

import pathlib
import re
import sys

# Ground utilities: everything else stands on them, so they stand on nothing
# of ours but each other.
GROUND = ("core/error", "core/text", "core/unicode_case")

# Backend folder (under src/) -> folders it must never include.
FORBIDDEN = {
    "core": ("app_state", "api", "shell"),
    "infra": ("products", "app_state", "api", "shell"),
    "products": ("app_state", "api", "shell"),
    "app_state": ("api", "shell"),
    "api": ("shell",),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
IMPORT = re.compile(r"""(?:^|\s)(?:import|export)\b[^'"]*?from\s+['"]([^'"]+)['"]|^\s*import\s+['"]([^'"]+)['"]"""
                    r"""|\bimport\(\s*['"]([^'"]+)['"]\s*\)""")


def unit_of(path):
    """`core/error.h` -> `core/error`."""
    return str(path.with_suffix(""))


def backend_breaches(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src)
        layer = relative.parts[0] if len(relative.parts) > 1 else ""
        is_ground = unit_of(relative) in GROUND
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            target_unit = unit_of(pathlib.PurePosixPath(target))
            if not (src / target).exists():
                continue  # a generated or third-party header
            where = f"src/{relative}:{number}"
            if is_ground and target_unit not in GROUND:
                yield f"{where}: ground utility includes {target}"
            elif target.split("/")[0] in FORBIDDEN.get(layer, ()):
                yield f"{where}: {layer} includes {target}"


def web_breaches(web_src):
    shared = web_src / "shared"
    features = web_src / "features"
    for path in sorted(shared.rglob("*")):
        if path.suffix not in (".ts", ".tsx"):
            continue
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            for match in IMPORT.finditer(line):
                specifier = next(group for group in match.groups() if group)
                if not specifier.startswith("."):
                    continue
                target = (path.parent / specifier).resolve()
                if target == features.resolve() or features.resolve() in target.parents:
                    yield f"webui/src/{path.relative_to(web_src)}:{number}: shared imports {specifier}"


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    breaches = list(backend_breaches(root / "src")) + list(web_breaches(root / "webui" / "src"))
    for breach in breaches:
        print(breach)
    print(f"layers: {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
