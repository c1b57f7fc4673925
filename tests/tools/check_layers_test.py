#!/usr/bin/env python3
"""The layer check finds each kind of breach in a small tree, and says nothing
of a tree that keeps to its layers."""

import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

CLEAN = {
    "src/core/base/error.h": '#include <string>\n',
    "src/core/base/text.h": '#include "core/base/error.h"\n',
    "src/infra/db.h": '#include "core/base/error.h"\n#include "generated/table.h"\n',
    "src/products/catalog.h": '#include "infra/db.h"\n#include "core/base/text.h"\n',
    "src/core/tasks/actions.h": '#include "infra/db.h"\n#include "products/catalog.h"\n',
    "src/core/library/actions.h": '#include "core/base/error.h"\n#include "core/tasks/actions.h"\n',
    "src/app_state/app_state.h": '#include "core/tasks/actions.h"\n',
    "src/api/tasks.cpp": '#include "app_state/app_state.h"\n',
    "src/api/tasks.h": "",
    "src/shell/run.cpp": '#include "api/tasks.h"\n',
    "src/main.cpp": '#include "shell/run.h"\n',
    "src/shell/run.h": "",
    "webui/src/shared/ipc/client.ts": "import { x } from '../points/rules'\nimport React from 'react'\n",
    "webui/src/shared/points/rules.ts": "export const x = 1\n",
    "webui/src/features/tasks/page.tsx": "import { x } from '../../shared/points/rules'\n",
    "webui/src/features/home/HomePage.tsx": "import { page } from '../tasks/page'\n",
    "webui/src/features/auth/session.ts": "export const session = 1\n",
    "webui/src/features/workspace/page.tsx": "import { session } from '../auth/session'\nimport { x } from '../../shared/points/rules'\n",
    "webui/src/App.tsx": "import { HomePage } from './features/home/HomePage'\n",
}

BREACHES = {
    "src/core/base/text.h": '#include "core/tasks/actions.h"\n',
    "src/infra/log.cpp": '#include "app_state/app_state.h"\n',
    "src/infra/cloud.cpp": '#include "core/tasks/actions.h"\n',
    "src/infra/catalog_cache.cpp": '#include "products/catalog.h"\n',
    "src/products/pricing.cpp": '#include "core/library/actions.h"\n',
    "src/core/library/commands.cpp": '#include "api/tasks.h"\n',
    "src/app_state/app_state.cpp": '#include "shell/run.h"\n',
    "src/api/tasks.cpp": '#include "shell/run.h"\n',
    "webui/src/shared/ipc/client.ts": "import { page } from '../../features/tasks/page'\n",
    "webui/src/shared/lazy.ts": "const page = import('../features/tasks/page')\n",
    "webui/src/features/workspace/canvas/Canvas.tsx": "import { HomePage } from '../../home/HomePage'\n",
}


# Rooms off their edges and a workspace import off its list.
ROOM_AND_FEATURE_BREACHES = {
    "src/core/tasks/scheduler.cpp": '#include "core/tasks/actions.h"\n#include "core/library/actions.h"\n',
    "src/core/image/raster.h": '#include "core/base/error.h"\n#include "core/tasks/actions.h"\n',
    "webui/src/features/workspace/canvas/Canvas.tsx": "import { page } from '../../tasks/page'\nimport { session } from '../../auth/session'\n",
}


def load_checker():
    spec = importlib.util.spec_from_file_location("check_layers", CHECKER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_checker(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECKER), root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def test_tree_within_its_layers_prints_nothing(self):
        result = run_checker(CLEAN)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, "")

    def test_each_breach_is_named_with_its_place(self):
        result = run_checker({**CLEAN, **BREACHES})
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        expected = [
            "src/api/tasks.cpp:1: api includes shell (shell/run.h)",
            "src/app_state/app_state.cpp:1: app_state includes shell (shell/run.h)",
            "src/core/base/text.h:1: ground includes rooms (core/tasks/actions.h)",
            "src/core/library/commands.cpp:1: rooms includes api (api/tasks.h)",
            "src/infra/catalog_cache.cpp:1: infra includes products (products/catalog.h)",
            "src/infra/cloud.cpp:1: infra includes rooms (core/tasks/actions.h)",
            "src/infra/log.cpp:1: infra includes app_state (app_state/app_state.h)",
            "src/products/pricing.cpp:1: products includes rooms (core/library/actions.h)",
            "webui/src/shared/ipc/client.ts:1: shared imports ../../features/tasks/page",
            "webui/src/shared/lazy.ts:1: shared imports ../features/tasks/page",
            "webui/src/features/workspace/canvas/Canvas.tsx:1: feature imports features/home (../../home/HomePage)",
            f"layers: {len(BREACHES)} breaches",
        ]
        self.assertEqual(lines, expected)

    def test_rooms_include_only_along_their_edges_and_the_workspace_imports_only_its_features(self):
        result = run_checker({**CLEAN, **ROOM_AND_FEATURE_BREACHES})
        self.assertEqual(result.returncode, 1)
        self.assertEqual(
            result.stdout.splitlines(),
            [
                "src/core/image/raster.h:2: room image includes room tasks (core/tasks/actions.h)",
                "src/core/tasks/scheduler.cpp:2: room tasks includes room library (core/library/actions.h)",
                "webui/src/features/workspace/canvas/Canvas.tsx:1: features/workspace imports features/tasks (../../tasks/page)",
                "layers: 3 breaches",
            ],
        )

    def test_room_edges_that_close_a_cycle_are_named(self):
        checker = load_checker()
        edges = {"execution": ("tasks",), "tasks": ("cloud_sync", "image"), "cloud_sync": ("execution",)}
        self.assertEqual(checker.edge_cycle(edges), ["cloud_sync", "execution", "tasks", "cloud_sync"])
        self.assertEqual(
            list(checker.edge_breaches(edges)),
            ["tools/check_layers.py: room edges form a cycle (cloud_sync -> execution -> tasks -> cloud_sync)"],
        )
        self.assertIsNone(checker.edge_cycle({"execution": ("tasks", "image"), "tasks": ("image",)}))

    def test_the_declared_room_edges_are_acyclic(self):
        checker = load_checker()
        self.assertIsNone(checker.edge_cycle(checker.ROOM_EDGES))


if __name__ == "__main__":
    unittest.main()
