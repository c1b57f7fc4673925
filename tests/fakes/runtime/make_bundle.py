#!/usr/bin/env python3
"""Builds a fake runtime bundle for tests.

  make_bundle.py OUT SEVEN_ZIP [--env NAME] [--wrapper DIR]

OUT/bundle (or OUT/bundle/DIR with --wrapper) receives:
  envs/NAME/bin/python     records each call (arguments, environment and
                           working folder, one JSON line in
                           envs/NAME/python-calls.jsonl), then execs Debian's
                           python3 with envs/NAME/fake-site first on its path,
                           so the server it runs gets the signals
  envs/NAME/fake-site      numpy and torch whose health follows the file
                           envs/NAME/stack-state ("broken": numpy 2, mended by
                           a forced reinstall; "stuck": stays broken), and a
                           pip that logs to pip-calls.jsonl, knows the names
                           in installed.txt and fails with the text of
                           pip-failure when that file exists; an install of
                           "name==version" adds the name to installed.txt and
                           an importable module (name lowered, "-" made "_")
                           unless no-import.txt lists the name
  comfyui/main.py          the fake ComfyUI server, with common/ beside it
OUT/bundle.7z and OUT/bundle.zip hold the same tree (modes kept).
"""

import argparse
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import zipfile

FAKES = pathlib.Path(__file__).resolve().parent.parent

WRAPPER = """#!{python3}
import json, os, pathlib, sys
env = pathlib.Path(__file__).resolve().parent.parent
with open(env / "python-calls.jsonl", "a") as log:
    log.write(json.dumps({{"argv": sys.argv[1:], "cwd": os.getcwd(), "env": dict(os.environ)}}) + "\\n")
site = str(env / "fake-site")
os.environ["PYTHONPATH"] = site + (os.pathsep + os.environ["PYTHONPATH"] if os.environ.get("PYTHONPATH") else "")
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
os.execv("{python3}", ["{python3}", *sys.argv[1:]])
"""

STATE = """import pathlib
_state_file = pathlib.Path(__file__).resolve().parent.parent / "stack-state"
STATE = _state_file.read_text().strip() if _state_file.exists() else "healthy"
"""

NUMPY = """from fake_stack_state import STATE
__version__ = "2.0.0" if STATE in ("broken", "stuck") else "1.26.4"
"""

TORCH = """def tensor(values):
    return list(values)
"""

PIP = """import json, pathlib, sys
env = pathlib.Path(__file__).resolve().parent.parent.parent
args = sys.argv[1:]
with open(env / "pip-calls.jsonl", "a") as log:
    log.write(json.dumps(args) + "\\n")
installed_file = env / "installed.txt"
installed = set(installed_file.read_text().split()) if installed_file.exists() else set()
if args[:1] == ["show"]:
    sys.exit(0 if args[1:2] and args[1] in installed else 1)
failure = env / "pip-failure"
if failure.exists():
    sys.stderr.write(failure.read_text())
    sys.exit(1)
WITH_VALUE = {"-c", "-r", "--index-url", "--trusted-host", "--extra-index-url", "--only-binary"}
requirements = [arg for previous, arg in zip([None, *args], args)
                if "==" in arg and not arg.startswith("-") and previous not in WITH_VALUE]
no_import_file = env / "no-import.txt"
no_import = set(no_import_file.read_text().split()) if no_import_file.exists() else set()
for name in (requirement.split("==")[0] for requirement in requirements):
    installed.add(name)
    module = env / "fake-site" / name.lower().replace("-", "_") / "__init__.py"
    if name not in no_import and not module.exists():
        module.parent.mkdir(parents=True, exist_ok=True)
        module.write_text("")
if requirements:
    installed_file.write_text("\\n".join(sorted(installed)) + "\\n")
state = env / "stack-state"
if "--force-reinstall" in args and state.exists() and state.read_text().strip() == "broken":
    state.write_text("healthy")
"""


def write(path, text, mode=0o644):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    os.chmod(path, mode)


def build_tree(root, env_name):
    env = root / "envs" / env_name
    write(env / "bin" / "python", WRAPPER.format(python3=sys.executable), 0o755)
    site = env / "fake-site"
    write(site / "fake_stack_state.py", STATE)
    write(site / "numpy" / "__init__.py", NUMPY)
    write(site / "torch" / "__init__.py", TORCH)
    write(site / "pip" / "__init__.py", "")
    write(site / "pip" / "__main__.py", PIP)
    (root / "comfyui").mkdir(parents=True, exist_ok=True)
    shutil.copy(FAKES / "comfyui" / "main.py", root / "comfyui" / "main.py")
    (root / "common").mkdir(parents=True, exist_ok=True)
    shutil.copy(FAKES / "common" / "loopback_server.py", root / "common" / "loopback_server.py")


def write_zip(source, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        for path in sorted(source.rglob("*")):
            name = path.relative_to(source).as_posix()
            if path.is_dir():
                out.write(path, name + "/")
            else:
                info = zipfile.ZipInfo.from_file(path, name)
                info.external_attr = (stat.S_IMODE(path.stat().st_mode) | stat.S_IFREG) << 16
                info.create_system = 3
                out.writestr(info, path.read_bytes(), zipfile.ZIP_DEFLATED)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("seven_zip")
    parser.add_argument("--env", default="comfyui-default")
    parser.add_argument("--wrapper", default=None)
    options = parser.parse_args()
    out = pathlib.Path(options.out)
    bundle = out / "bundle"
    root = bundle / options.wrapper if options.wrapper else bundle
    build_tree(root, options.env)
    entries = sorted(path.name for path in bundle.iterdir())
    subprocess.run([options.seven_zip, "a", "-bd", "-y", str(out / "bundle.7z"), *entries], cwd=bundle, check=True,
                   stdout=subprocess.DEVNULL)
    write_zip(bundle, out / "bundle.zip")


if __name__ == "__main__":
    main()
