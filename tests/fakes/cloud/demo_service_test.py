#!/usr/bin/env python3
"""The fake cloud as the demo runs it: a task that follows no plan ends with
real result files, a plan set for a product type steers the tasks that have
none of their own, a plan given to a stored task takes over from its next
poll, and a debit charges the catalog's price for what was sent."""

import base64
import json
import pathlib
import subprocess
import sys
import unittest
import urllib.error
import urllib.request
import uuid

# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

from fake_cloud_case import FakeCloudCase  # noqa: E402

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
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.token = cls.call("POST", "/__control/tokens", {})["accessToken"]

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
        keys = ["main_image_types", "detail_image_types", "amazon_a_plus_modules", "marketing_content_types",
                "ad_content_types"]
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
