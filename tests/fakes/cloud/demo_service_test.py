#!/usr/bin/env python3
"""The fake cloud as the demo runs it: a task that follows no plan ends with
real result files, a plan set for a product type steers the tasks that have
none of their own, a plan given to a stored task takes over from its next
poll, and a debit charges the catalog's price for what was sent."""

import base64
import json
import pathlib
import re
import subprocess
import sys
import unittest
import urllib.error
import urllib.request
import uuid

# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

from fake_cloud_case import FakeCloudCase  # noqa: E402
from demo_labels import TEXTS  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
# The product types the web UI's features name.
VOCABULARY = (HERE.parents[2] / "webui" / "src" / "shared" / "features" / "vocabulary.ts").read_text("utf-8")
FEATURE_TYPES = re.findall(r"'(cloud\.[a-z_]+)'", VOCABULARY[VOCABULARY.index("featureProductTypes"):VOCABULARY.index("productOptionKeys")])
CHINESE = re.compile("[\u4e00-\u9fff]")
# Texts every language writes the same way: the names languages give themselves.
SELF_NAMES = {"简体中文", "日本語"}
OPTION_LISTS = ["scene_style", "main_image_types", "main_video_types", "detail_image_types", "amazon_a_plus_modules",
                "marketing_content_types", "ad_content_types"]

# An 8x8 RGB picture.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=")


def probe(data, suffix):
    path = pathlib.Path(f"/tmp/demo-service-test-{uuid.uuid4().hex}{suffix}")
    path.write_bytes(data)
    try:
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height:format=duration",
                              "-of", "json", str(path)], capture_output=True, check=True).stdout
    finally:
        path.unlink()
    return json.loads(out)


class DemoServiceTest(FakeCloudCase):
    def setUp(self):
        # Each test starts from the demo as served, with a token of its own.
        type(self).token = None
        self.call("POST", "/__control/reset")
        type(self).token = self.call("POST", "/__control/tokens", {})["accessToken"]

    @classmethod
    def call(cls, method, path, body=None, raw=None, content_type="application/json"):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        request = urllib.request.Request(cls.origin + path, data=data, method=method)
        request.add_header("Content-Type", content_type)
        if getattr(cls, "token", None):
            request.add_header("Authorization", f"Bearer {cls.token}")
        with urllib.request.urlopen(request, timeout=60) as reply:
            payload = reply.read()
            return json.loads(payload) if reply.headers.get_content_type() == "application/json" else payload

    def finish(self, record):
        for _ in range(5):
            if record["status"] == "success":
                return record
            record = self.call("GET", f"/api/tasks/{record['id']}")
        self.fail(f"the task did not end: {record}")

    @classmethod
    def get(cls, path, locale=None):
        request = urllib.request.Request(cls.origin + path)
        request.add_header("Authorization", f"Bearer {cls.token}")
        if locale is not None:
            request.add_header("x-locale", locale)
        with urllib.request.urlopen(request, timeout=60) as reply:
            return json.loads(reply.read())

    def multipart(self, product_type, task_input):
        boundary = uuid.uuid4().hex
        texts = {"productType": product_type, "clientTaskId": uuid.uuid4().hex, "input": json.dumps(task_input)}
        body = b"".join(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
                        for name, value in texts.items())
        body += (f'--{boundary}\r\nContent-Disposition: form-data; name="image"; filename="cup.png"\r\n'
                 f"Content-Type: image/png\r\n\r\n").encode() + PNG + f"\r\n--{boundary}--\r\n".encode()
        return self.call("POST", "/api/tasks/multipart", raw=body, content_type=f"multipart/form-data; boundary={boundary}")

    def test_pictures_at_the_requested_size(self):
        cases = [  # (how it is sent, input, expected sizes)
            ("json", {"resolution": "1k", "count": 2}, [(1024, 1024)] * 2),
            ("json", {"resolution": "2k", "image_ratio": "3:4"}, [(1536, 2048)]),
            ("multipart", {"resolution": "1k"}, [(1024, 1024)]),
            ("multipart", {}, [(8, 8)]),
        ]
        for sent, task_input, sizes in cases:
            with self.subTest(sent=sent, task_input=task_input):
                created = self.multipart("cloud.product_set_image", task_input) if sent == "multipart" else \
                    self.call("POST", "/api/tasks", {"productType": "cloud.product_main_image",
                                                     "clientTaskId": uuid.uuid4().hex, "input": task_input})
                artifacts = self.finish(created)["output"]["artifacts"]
                self.assertEqual(len(artifacts), len(sizes))
                for artifact, (width, height) in zip(artifacts, sizes):
                    self.assertEqual(artifact["contentType"], "image/png")
                    stream = probe(self.call("GET", artifact["url"].removeprefix(self.origin)), ".png")["streams"][0]
                    self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("png", width, height))

    def test_a_video_product_gets_a_clip_of_the_asked_length(self):
        created = self.multipart("cloud.product_image_video", {"duration": "5", "resolution": "480p"})
        (artifact,) = self.finish(created)["output"]["artifacts"]
        self.assertEqual(artifact["kind"], "video")
        found = probe(self.call("GET", artifact["url"].removeprefix(self.origin)), ".mp4")
        self.assertEqual([(s["codec_name"], s["width"], s["height"]) for s in found["streams"]], [("h264", 854, 480)])
        self.assertAlmostEqual(float(found["format"]["duration"]), 5.0, delta=0.2)

    def test_every_product_the_features_name_is_offered_with_its_choices_and_price(self):
        self.assertEqual(len(FEATURE_TYPES), 28)
        catalog = self.get("/api/products/catalog")
        products = {product["productType"]: product for product in catalog["products"]}
        priced = {rule["productType"] for rule in catalog["pointsRules"] if rule["modelKey"] == "" and rule["pointsCost"] > 0}
        for product_type in FEATURE_TYPES:
            with self.subTest(product_type=product_type):
                fields = {field["key"]: field for field in products[product_type]["form"]["fields"]}
                self.assertIn(product_type, priced)
                model = fields["model_key"]
                self.assertTrue(model["options"])
                self.assertIn(model.get("default", model["options"][0]["value"]), [o["value"] for o in model["options"]])
                for field in fields.values():
                    if field["type"] == "select":
                        self.assertTrue(field.get("options") or field.get("optionsByModel"), field["key"])

    def test_the_new_products_answer_with_pictures_or_clips(self):
        cases = [  # (product type, input, kind of the one result)
            ("cloud.ecom_remove_background", {"model_key": "doubao-seedream-5.0-lite"}, "image"),
            ("cloud.product_image_enhance", {}, "image"),
            ("cloud.ecom_image_angle_adjust", {"angle_preset": "side"}, "image"),
            ("cloud.image_translate", {"source_lang": "zh", "target_lang": "en"}, "image"),
            ("cloud.image_text_edit", {"prompt": "1. ..."}, "image"),
            ("cloud.image_free_edit", {"prompt": "brighter"}, "image"),
            ("cloud.content_erase", {}, "image"),
            ("cloud.content_replace", {}, "image"),
            ("cloud.batch_variant_replace", {}, "image"),
            ("cloud.video_script_storyboard", {"ratio": "9:16"}, "image"),
            ("cloud.video_product_replace_pre_analysis", {"image_ratio": "1:1"}, "image"),
            ("cloud.storyboard_to_video", {"duration": "5", "resolution": "480p"}, "video"),
            ("cloud.video_product_replace", {"duration": 4}, "video"),
            ("cloud.video_product_replace_precise_analysis", {"duration": 3, "resolution": "480p"}, "video"),
        ]
        for product_type, task_input, kind in cases:
            with self.subTest(product_type=product_type):
                (artifact,) = self.finish(self.multipart(product_type, task_input))["output"]["artifacts"]
                self.assertEqual(artifact["kind"], kind)
                body = self.call("GET", artifact["url"].removeprefix(self.origin))
                codecs = [stream["codec_name"] for stream in probe(body, ".mp4" if kind == "video" else ".png")["streams"]]
                self.assertEqual(codecs, ["h264" if kind == "video" else "png"])

    def test_labels_come_in_the_language_of_the_request(self):
        cases = [  # (x-locale, remove background's model label, first shot's label, shot list name)
            (None, "模型", "开场吸睛", "视频镜头"),
            ("zh-CN", "模型", "开场吸睛", "视频镜头"),
            ("en", "Model", "Opening hook", "Video shots"),
            ("zh-TW", "模型", "開場吸睛", "影片鏡頭"),
            ("ja-JP", "モデル", "冒頭のつかみ", "動画のカット"),
            ("fr-FR", "Modèle", "Accroche d’ouverture", "Plans de la vidéo"),
        ]
        for locale, model_label, shot, name in cases:
            with self.subTest(locale=locale):
                catalog = self.get("/api/products/catalog", locale)
                (product,) = [p for p in catalog["products"] if p["productType"] == "cloud.ecom_remove_background"]
                self.assertEqual([f["label"] for f in product["form"]["fields"] if f["key"] == "model_key"], [model_label])
                self.assertEqual(product["name"], "去背景")
                self.assertEqual(catalog["productCategoryRefs"][0]["name"], "图片")
                shots = self.get("/api/products/options/main_video_types", locale)
                self.assertEqual((shots["name"], shots["options"][0]["label"]), (name, shot))

    def shown_chinese_texts(self, locale):
        """The Chinese texts the demo catalog and option lists show in `locale`."""
        shown = set()

        def collect(node, keys):
            if isinstance(node, dict):
                for key, value in node.items():
                    if key in keys and isinstance(value, str) and CHINESE.search(value):
                        shown.add(value)
                    collect(value, keys)
            elif isinstance(node, list):
                for value in node:
                    collect(value, keys)

        collect(self.get("/api/products/catalog", locale)["products"], ("label", "placeholder"))
        for key in OPTION_LISTS:
            collect(self.get(f"/api/products/options/{key}", locale), ("name", "label", "category", "Category", "类目"))
        return shown

    def test_every_shown_demo_text_has_its_translations(self):
        written = self.shown_chinese_texts(None)
        self.assertGreater(len(written), 100)
        self.assertEqual(sorted(written - set(TEXTS) - SELF_NAMES), [])
        for locale in ("en", "es", "pt", "fr"):
            with self.subTest(locale=locale):
                self.assertEqual(self.shown_chinese_texts(locale), SELF_NAMES)

    def test_a_product_type_plan_steers_its_tasks_unless_they_have_their_own(self):
        kept, own = uuid.uuid4().hex, uuid.uuid4().hex
        self.call("PUT", "/__control/tasks/plans", {
            "cloud.storyboard_to_video": {"statuses": ["queued", "running"]},
            own: {"statuses": ["failed"], "errorMessage": "own plan"}})
        cases = [  # (product type, client task id, statuses over three polls)
            ("cloud.storyboard_to_video", kept, ["queued", "running", "running", "running"]),
            ("cloud.storyboard_to_video", own, ["failed"] * 4),
            ("cloud.product_main_image", uuid.uuid4().hex, ["queued", "running", "success", "success"]),
        ]
        for product_type, client_task_id, statuses in cases:
            with self.subTest(product_type=product_type, client_task_id=client_task_id):
                record = self.call("POST", "/api/tasks", {"productType": product_type, "clientTaskId": client_task_id,
                                                          "input": {}})
                seen = [record["status"]] + [self.call("GET", f"/api/tasks/{record['id']}")["status"] for _ in range(3)]
                self.assertEqual(seen, statuses)

    def test_a_plan_given_to_a_stored_task_takes_over_at_its_next_poll(self):
        client_task_id = uuid.uuid4().hex
        self.call("PUT", "/__control/tasks/plans", {client_task_id: {"statuses": ["queued", "running"]}})
        record = self.call("POST", "/api/tasks", {"productType": "cloud.product_main_image", "clientTaskId": client_task_id,
                                                  "input": {}})
        held = [self.call("GET", f"/api/tasks/{record['id']}")["status"] for _ in range(2)]
        self.assertEqual(held, ["running", "running"])
        self.call("PUT", f"/__control/tasks/{record['id']}/plan", {"statuses": ["success"], "makeResults": True})
        finished = self.call("GET", f"/api/tasks/{record['id']}")
        self.assertEqual(finished["status"], "success")
        (artifact,) = finished["output"]["artifacts"]
        self.assertEqual(self.call("GET", artifact["url"].removeprefix(self.origin))[:8], PNG[:8])
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.call("PUT", "/__control/tasks/ct-9999/plan", {"statuses": ["success"]})
        self.assertEqual(refused.exception.code, 404)

    def test_debit_charges_the_catalog_price(self):
        cases = [  # (product type, model key, billing factors, cost)
            ("cloud.product_main_image", "standard", {"resolution": "2k", "count": 2}, 40),
            ("cloud.product_main_image", "flux", {"resolution": "4k"}, 20),
            ("cloud.product_image_video", "", {"duration": "10", "resolution": "1080p"}, 90),
            ("cloud.product_detail_image", "", {"detail_screen_count": 3}, 60),
            ("cloud.product_scene_image", "doubao-seedream-4.0", {}, 8),
            ("cloud.ecom_model_display_image", "doubao-seedream-4.0", {}, 6),
            ("cloud.marketing_ad_image_generate", "", {"aspect_ratio": "3:4"}, 10),
            ("cloud.ecom_remove_background", "doubao-seedream-4.0", {}, 3),
            ("cloud.storyboard_to_video", "vidu-q2-pro-fast", {"duration": "10", "resolution": "1080p"}, 90),
            ("cloud.video_product_replace", "", {"duration": 15, "resolution": "480p"}, 96),
        ]
        for product_type, model_key, factors, cost in cases:
            with self.subTest(product_type=product_type, factors=factors):
                before = self.call("GET", "/api/users/me")
                charged = self.call("POST", "/api/points/cloud-task/debit", {
                    "clientTaskId": uuid.uuid4().hex, "productType": product_type, "modelKey": model_key,
                    "billingFactors": factors})
                self.assertEqual(charged["cost"], cost)
                self.assertEqual(charged["balanceAfter"], self.balance(before) - cost)

    def test_the_feature_option_lists_are_served_until_replaced(self):
        keys = OPTION_LISTS[1:]
        for key in keys:
            with self.subTest(key=key):
                listing = self.call("GET", f"/api/products/options/{key}")
                self.assertEqual(listing["optionKey"], key)
                self.assertTrue(listing["name"])
                items = listing["options"]
                self.assertGreaterEqual(len(items), 3)
                self.assertTrue(all(item["label"] and item["value"] for item in items))
                self.assertEqual(len({item["value"] for item in items}), len(items))
                self.assertTrue(any("category" in item for item in items))
                self.assertTrue(any("category" not in item for item in items))
        demo = self.call("GET", f"/api/products/options/{keys[0]}")
        replaced = {"optionKey": keys[0], "name": "x", "options": [{"label": "A", "value": "a"}]}
        self.call("PUT", f"/__control/products/options/{keys[0]}", replaced)
        try:
            self.assertEqual(self.call("GET", f"/api/products/options/{keys[0]}"), replaced)
        finally:
            self.call("PUT", f"/__control/products/options/{keys[0]}", demo)

    def test_the_sign_in_page_speaks_the_app_language(self):
        cases = [  # (x-locale of the session, Accept-Language of the browser, expected text)
            ("zh-CN", "en-US,en", "已登录，请回到应用。"),
            ("en", "zh-CN", "You are signed in. Return to the app."),
            ("", "fr-FR,fr;q=0.9", "Vous êtes connecté. Revenez à l’application."),
            (None, "", "You are signed in. Return to the app."),
        ]
        for locale, accept, text in cases:
            with self.subTest(locale=locale, accept=accept):
                request = urllib.request.Request(self.origin + "/api/auth/client-login/sessions", method="POST",
                                                 data=json.dumps({"clientType": "desktop", "deviceId": "d"}).encode(),
                                                 headers={"Content-Type": "application/json"})
                if locale is not None:
                    request.add_header("x-locale", locale)
                with urllib.request.urlopen(request, timeout=10) as reply:
                    login_url = json.loads(reply.read())["loginUrl"]
                page = urllib.request.Request(login_url, headers={"Accept-Language": accept})
                with urllib.request.urlopen(page, timeout=10) as reply:
                    self.assertIn(f"<p>{text}</p>", reply.read().decode("utf-8"))

    @staticmethod
    def balance(profile):
        return int(profile.get("pointsBalance", profile.get("points", {}).get("available", 0)))


if __name__ == "__main__":
    unittest.main()
