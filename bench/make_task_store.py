#!/usr/bin/env python3
"""Fills the `tasks` table of an application database with a seller's history.

The database must already carry the application's schema (open it once with
the app or Database::open). About a tenth of the rows belong to groups of five
children; statuses, product names (some non-ASCII), file paths and creation
times (with ties) vary deterministically with --seed. Every task has finished
(succeeded, failed or was canceled), so an application serving the store has
nothing to run or poll; with --live some are also pending, queued or running.
With --pipelines, that many single tasks spread over the history become
pre-analysis tasks of the precise video pipeline: three in four succeeded and
are followed by their precise-analysis task (the next single task), the others
failed or were canceled.

    make_task_store.py app.db --tasks 100000 [--seed 14] [--pipelines 200] [--live]
"""

import argparse
import json
import random
import sqlite3
import sys

PRODUCT_TYPES = ["cloud.product_main_image", "cloud.product_detail_image", "cloud.product_video", "local.background_removal"]
PRODUCT_NAMES = ["Main image", "Detail image", "Summer Dress", "Leather Wallet", "Sommerkleid Größe M", "夏季连衣裙", "Ceramic Mug", ""]
FINISHED_SINGLE_STATUSES = ["success"] * 10 + ["failed"] * 3 + ["canceled"] * 2
LIVE_SINGLE_STATUSES = FINISHED_SINGLE_STATUSES + ["pending", "queued", "running"]
FINISHED_CHILD_STATUSES = ["success", "success", "failed", "canceled"]
LIVE_CHILD_STATUSES = FINISHED_CHILD_STATUSES + ["running", "queued"]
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


def generate(rng, task_count, live):
    single_statuses = LIVE_SINGLE_STATUSES if live else FINISHED_SINGLE_STATUSES
    child_statuses = LIVE_CHILD_STATUSES if live else FINISHED_CHILD_STATUSES
    created_at = START_MS
    made = 0
    while made < task_count:
        # Several tasks per millisecond now and then, as a batch submit makes.
        created_at += rng.choice([0, 0, 1, 7, 1500, 60_000])
        if rng.random() < 0.02 and made + GROUP_SIZE + 1 <= task_count:
            root_id = f"group-{made:07d}"
            statuses = [rng.choice(child_statuses) for _ in range(GROUP_SIZE)]
            yield task_row(rng, root_id, created_at, rolled_up(statuses), None, "group_root")
            for index, status in enumerate(statuses):
                yield task_row(rng, f"{root_id}-child-{index}", created_at, status, root_id, "child")
            made += GROUP_SIZE + 1
        else:
            yield task_row(rng, f"task-{made:07d}", created_at, rng.choice(single_statuses), None, "executable_root")
            made += 1


PRE_ANALYSIS = "cloud.video_product_replace_pre_analysis"
PRECISE_ANALYSIS = "cloud.video_product_replace_precise_analysis"


def with_pipelines(rows, count):
    """Rewrites `count` single rows, evenly spaced, as pipeline tasks."""
    singles = [index for index, row in enumerate(rows) if row[14] == "executable_root"]
    step = len(singles) // (2 * count) if count else 0
    if count and step == 0:
        sys.exit("too few single tasks for --pipelines")
    for number in range(count):
        at = singles[2 * number * step]
        row = list(rows[at])
        folder = f"/home/seller/products/pipeline-{number}"
        succeeded = number % 4 != 3
        status = "success" if succeeded else ("failed" if number % 8 == 3 else "canceled")
        row[1], row[6] = PRE_ANALYSIS, status
        row[7] = json.dumps({
            "__video_precise_pipeline": True, "__pipeline_product_output_dir": folder,
            "__pipeline_source_video_path": f"{folder}/source.mp4", "__pipeline_storyboard_script": "Shot 1",
            "__pipeline_storyboard_script_path": f"{folder}/script.txt", "__pipeline_precise_model_key": "precise",
            "__composite_staging_path": f"{folder}/.tmp/strip.png", "reference_image": f"{folder}/base.png",
            "replace_subject_name": "mug", "output_dir": f"{folder}/.tmp"}, separators=(",", ":"))
        row[8] = json.dumps({"primaryPath": f"{folder}/.tmp/frames.png"}) if succeeded else None
        rows[at] = tuple(row)
        if succeeded:
            follower = list(rows[singles[2 * number * step + 1]])
            follower[1] = PRECISE_ANALYSIS
            follower[7] = json.dumps({"__pipeline_pre_task_id": row[0], "output_dir": folder}, separators=(",", ":"))
            rows[singles[2 * number * step + 1]] = tuple(follower)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("database")
    parser.add_argument("--tasks", type=int, default=100_000)
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--pipelines", type=int, default=0)
    parser.add_argument("--live", action="store_true", help="also pending, queued and running tasks")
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
            with_pipelines(list(generate(random.Random(arguments.seed), arguments.tasks, arguments.live)), arguments.pipelines))
    connection.close()


if __name__ == "__main__":
    main()
