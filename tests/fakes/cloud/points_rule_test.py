#!/usr/bin/env python3
"""The fake cloud's points rule prices every case of the shared pricing table
as the application does."""

import json
import pathlib
import sys
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True

from points_rule import points_per_task  # noqa: E402

CASES = json.loads((HERE.parent.parent / "fixtures" / "pricing_cases.json").read_text("utf-8"))["cases"]


class PointsRuleTest(unittest.TestCase):
    def test_every_shared_case(self):
        self.assertGreater(len(CASES), 10)
        for case in CASES:
            with self.subTest(case["name"]):
                price = points_per_task(case["rules"], case["productType"], case.get("modelKey"), case.get("input"))
                self.assertEqual(price, case["expected"])

    def test_demo_main_image_quote(self):
        catalog = json.loads((HERE / "demo_catalog.json").read_text("utf-8"))
        rules = catalog["pointsRules"]
        table = [("", {"resolution": "2k", "count": 2}, 40), ("flux", {"resolution": "4k"}, 20), ("", {}, 10)]
        for model, task_input, expected in table:
            with self.subTest(model=model, task_input=task_input):
                self.assertEqual(points_per_task(rules, "cloud.product_main_image", model, task_input), expected)

    def test_demo_quotes_of_the_workspace_tools(self):
        catalog = json.loads((HERE / "demo_catalog.json").read_text("utf-8"))
        rules = catalog["pointsRules"]
        table = [  # (product type, model, input, price)
            ("cloud.ecom_remove_background", "doubao-seedream-5.0-lite", {"preserve_subject": "cup"}, 4),
            ("cloud.ecom_remove_background", "doubao-seedream-4.0", {}, 3),
            ("cloud.ecom_image_angle_adjust", "", {"angle_preset": "side"}, 6),
            ("cloud.video_script_storyboard", "", {}, 8),
            ("cloud.storyboard_to_video", "vidu-q2-pro", {"duration": 15, "resolution": "480p"}, 72),
            ("cloud.video_product_replace", "", {"duration": 5, "resolution": "720p"}, 40),
            ("cloud.video_product_replace_precise_analysis", "", {"duration": 8, "resolution": "1080p"}, 96),
        ]
        for product_type, model, task_input, expected in table:
            with self.subTest(product_type=product_type, model=model, task_input=task_input):
                self.assertEqual(points_per_task(rules, product_type, model, task_input), expected)


if __name__ == "__main__":
    unittest.main()
