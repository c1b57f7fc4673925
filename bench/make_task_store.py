#!/usr/bin/env python3
"""Fills the `tasks` table of an application database with a seller's history.

The database must already carry the application's schema (open it once with
the app or Database::open). About a tenth of the rows belong to groups of five
children; statuses, product names (some non-ASCII), file paths and creation
times (with ties) vary deterministically with --seed.

    make_task_store.py app.db --tasks 100000 [--seed 14]
"""

import argparse
import json
import random
import sqlite3
import sys

PRODUCT_TYPES = ["cloud.product_main_image", "cloud.product_detail_image", "cloud.product_video", "local.background_removal"]
PRODUCT_NAMES = ["Main image", "Detail image", "Summer Dress", "Leather Wallet", "Sommerkleid Größe M", "夏季连衣裙", "Ceramic Mug", ""]
SINGLE_STATUSES = ["success"] * 10 + ["failed"] * 3 + ["canceled"] * 2 + ["pending", "queued", "running"]
CHILD_STATUSES = ["success", "success", "failed", "canceled", "running", "queued"]
GROUP_SIZE = 5
START_MS = 1_700_000_000_000


def rolled_up(statuses):
    finished = [s for s in statuses if s in ("success", "failed", "canceled")]
    if len(finished) < len(statuses):
        return "running" if "running" in statuses else "queued"
    if len(set(statuses)) == 1:
        return statuses[0]
    return "partial_success"


def task_row(rng, task_id, created_at, status, parent_id, role):
    name = rng.choice(PRODUCT_NAMES)
    folder = rng.choice(["products", "Products", "Shop/Lager"])
    path = f"/home/seller/{folder}/Item-{rng.randrange(100000)}.png" if role != "group_root" else ""
    prompt = rng.choice(["white background", "Studio Light", "outdoor scene", "Größe und Farbe"])
    input_json = json.dumps({"count": 1, "image": path, "prompt": prompt}, ensure_ascii=False, separators=(",", ":"))
    output_json = json.dumps({"images": [path.replace(".png", "-out.png")]}) if status == "success" else None
    error = "upstream timeout" if status == "failed" else None
    progress = 1.0 if status in ("success", "failed", "canceled", "partial_success") else rng.random()
    return (task_id, rng.choice(PRODUCT_TYPES), name, path, rng.randrange(0, 40), "cloud", status, input_json, output_json,
            progress, error, created_at, created_at + rng.randrange(0, 60_000), parent_id, role)


def generate(rng, task_count):
    created_at = START_MS
    made = 0
    while made < task_count:
        # Several tasks per millisecond now and then, as a batch submit makes.
        created_at += rng.choice([0, 0, 1, 7, 1500, 60_000])
        if rng.random() < 0.02 and made + GROUP_SIZE + 1 <= task_count:
            root_id = f"group-{made:07d}"
            statuses = [rng.choice(CHILD_STATUSES) for _ in range(GROUP_SIZE)]
            yield task_row(rng, root_id, created_at, rolled_up(statuses), None, "group_root")
            for index, status in enumerate(statuses):
                yield task_row(rng, f"{root_id}-child-{index}", created_at, status, root_id, "child")
            made += GROUP_SIZE + 1
        else:
            yield task_row(rng, f"task-{made:07d}", created_at, rng.choice(SINGLE_STATUSES), None, "executable_root")
            made += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("database")
    parser.add_argument("--tasks", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=14)
    arguments = parser.parse_args()

    connection = sqlite3.connect(arguments.database)
    if connection.execute("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'tasks'").fetchone()[0] != 1:
        sys.exit(f"{arguments.database}: no tasks table; open it with the application first")
    with connection:
        connection.execute("DELETE FROM tasks")
        connection.executemany(
            "INSERT INTO tasks (id, product_type, product_name, file_path, points_spent, executor_type, status, input_json, "
            "output_json, progress, error, created_at, updated_at, parent_id, task_role) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            generate(random.Random(arguments.seed), arguments.tasks))
    connection.close()


if __name__ == "__main__":
    main()
