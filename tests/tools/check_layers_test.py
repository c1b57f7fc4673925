#!/usr/bin/env python3
"""The layer check finds each kind of breach in a small tree, and nothing in
a tree that keeps to its layers."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

CLEAN = {
    "src/core/error.h": '#include <string>\n',
    "src/core/text.h": '#include "core/error.h"\n',
    "src/infra/db.h": '#include "core/error.h"\n#include "generated/table.h"\n',
    "src/api/tasks.cpp": '#include "infra/db.h"\n#include "app_state/app_state.h"\n',
    "src/app_state/app_state.h": '#include "infra/db.h"\n',
    "src/shell/run.cpp": '#include "api/tasks.h"\n',
    "src/api/tasks.h": "",
    "webui/src/shared/ipc/client.ts": "import { x } from '../points/rules'\nimport React from 'react'\n",
    "webui/src/shared/points/rules.ts": "export const x = 1\n",
    "webui/src/features/tasks/page.tsx": "import { x } from '../../shared/points/rules'\n",
}

BREACHES = {
    "src/core/text.h": '#include "infra/db.h"\n',
    "src/infra/log.cpp": '#include "app_state/app_state.h"\n',
    "src/api/tasks.cpp": '#include "shell/run.h"\n',
    "src/shell/run.h": "",
    "webui/src/shared/ipc/client.ts": "import { page } from '../../features/tasks/page'\n",
    "webui/src/shared/lazy.ts": "const page = import('../features/tasks/page')\n",
}


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECKER), root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_tree_within_its_layers_passes(self):
        result = run_checker(CLEAN)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("layers: 0 breaches", result.stdout)

    def test_each_breach_is_named_with_its_place(self):
        result = run_checker({**CLEAN, **BREACHES})
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-1], "layers: 5 breaches")
        for expected in (
            "src/api/tasks.cpp:1: api includes shell/run.h",
            "src/core/text.h:1: ground utility includes infra/db.h",
            "src/infra/log.cpp:1: infra includes app_state/app_state.h",
            "webui/src/shared/ipc/client.ts:1: shared imports ../../features/tasks/page",
            "webui/src/shared/lazy.ts:1: shared imports ../features/tasks/page",
        ):
            self.assertIn(expected, lines)


if __name__ == "__main__":
    unittest.main()
