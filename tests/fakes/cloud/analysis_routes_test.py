#!/usr/bin/env python3
"""The fake cloud's analysis and workspace OCR routes: a token it issued is
required, the form is recorded part by part, and the default reply has the
shape the application reads."""

import json
import sys
import unittest
import urllib.error
import urllib.request
import uuid

# Keeps the source tree free of compiled caches.
sys.dont_write_bytecode = True

from fake_cloud_case import FakeCloudCase  # noqa: E402

PNG = ("image/png", b"\x89PNG\r\n\x1a\n" + bytes(24))
JPEG = ("image/jpeg", b"\xff\xd8\xff\xe0" + bytes(16))
MP4 = ("video/mp4", bytes(40))
MOV = ("video/quicktime", bytes(7))

# A form part: (name, text) or (name, file name, (content type, bytes)).
CASES = [  # (path, form, reply keys, expected reply values)
    ("/api/analysis/product-image",
     [("platform", "taobao"), ("image", "mug.png", PNG), ("generationLanguage", "zh-CN")],
     {"productName", "sellingPoints"}, {}),
    ("/api/analysis/main-image-types-plan-multipart",
     [("platform", "amazon"), ("productName", "Mug"), ("sellingPoints", ""),
      ("candidatesJson", '[{"label":"White","value":"white"},{"label":"Scene","value":"scene"}]'),
      ("planCount", "1"), ("productImage", "mug.png", PNG)],
     {"values"}, {"values": ["white"]}),
    ("/api/analysis/detail-image-screens-plan-multipart",
     [("platform", "amazon"), ("productName", "Mug"), ("sellingPoints", "hot"),
      ("candidatesJson", '[{"label":"Size","value":"size"},{"label":"Use","value":"use"}]'),
      ("productImage", "mug.jpg", JPEG)],
     {"values"}, {"values": ["size", "use"]}),
    ("/api/analysis/amazon-a-plus-modules-plan-multipart",
     [("platform", "amazon"), ("productName", "Mug"), ("sellingPoints", "hot"), ("candidatesJson", "[]"),
      ("promptLanguage", "en"), ("productImage", "mug.png", PNG)],
     {"values"}, {"values": []}),
    ("/api/analysis/product-set-prompts-multipart",
     [("platform", "amazon"), ("productName", "Mug"), ("sellingPoints", "hot"), ("mainImageTypes", '["white"]'),
      ("detailImageTypes", '["size","use"]'), ("detailStructuredLayout", "true"),
      ("amazonAPlusModuleRules", "false"), ("productImage", "mug.png", PNG),
      ("extraProductImage", "side.jpg", JPEG), ("referenceImage", "ref.png", PNG),
      ("extraProductImageUrls", '["https://example.com/a.png"]')],
     {"mainPrompts", "detailPrompt", "detailUnifiedDesign", "detailScreenPrompts"}, {}),
    ("/api/analysis/product-detail-screen-prompt-multipart",
     [("platform", "amazon"), ("productName", "Mug"), ("sellingPoints", "hot"), ("unifiedDesignSnapshot", ""),
      ("targetScreenIndex", "-3"), ("screenOrder", '["size"]'), ("screenPrompts", '["a"]'),
      ("productImage", "mug.png", PNG), ("generationLanguage", "en")],
     {"screenIndex", "screenPrompt"}, {"screenIndex": -3}),
    ("/api/analysis/product-scene-prompt",
     [("baseImage", "base.png", PNG), ("sceneImage", "scene.jpg", JPEG), ("promptLanguage", "en")],
     {"prompt"}, {}),
    ("/api/analysis/ecom-model-display-prompt",
     [("productName", "Mug"), ("sellingPoints", "hot"), ("baseImage", "base.png", PNG),
      ("referenceImage", "model.jpg", JPEG)],
     {"prompt"}, {}),
    ("/api/analysis/selling-point-conversion-prompt",
     [("platformId", "amazon"), ("generationLanguage", "en"), ("aspectRatio", "1:1"), ("productName", "Mug"),
      ("targetSellingPoint", "hot"), ("baseImage", "base.png", PNG)],
     {"prompt"}, {}),
    ("/api/analysis/main-product-video-script",
     [("compositionModules", '["opening"]'), ("durationSeconds", "15"), ("generationLanguage", "en"),
      ("narrationEnabled", "true"), ("subtitlesEnabled", "false"), ("productName", "Mug"),
      ("sellingPoints", "hot"), ("baseImage", "base.png", PNG), ("firstFrameImageUrl", "https://example.com/f.png")],
     {"prompt"}, {}),
    ("/api/analysis/spoken-commerce-video-prompt-multipart",
     [("productName", "Mug"), ("sellingPoints", "hot"), ("generationLanguage", "en"), ("durationSeconds", "-1"),
      ("resolution", "720p"), ("ratio", "9:16"), ("hostGenderLabel", "女"), ("hostSkinLabel", "light"),
      ("hostAgeLabel", "30"), ("hostRaceLabel", "Asian"), ("baseImage", "base.png", PNG)],
     {"prompt"}, {}),
    ("/api/analysis/viral-video-replica-storyboard-prompt-multipart",
     [("durationSeconds", "10"), ("productName", "Mug"), ("sellingPoints", "hot"), ("baseImage", "base.png", PNG),
      ("referenceVideo", "clip.mp4", MP4)],
     {"prompt"}, {}),
    ("/api/analysis/video-product-replace-storyboard-script-multipart",
     [("durationSeconds", "7.5"), ("replaceSubjectName", ""), ("referenceVideo", "clip.mov", MOV)],
     {"prompt"}, {}),
    ("/api/ocr/workspace", [("image", "shot.png", PNG)], {"texts", "regions"}, {}),
]


def encode(form):
    """(body, content type) of a multipart form holding `form` in order."""
    boundary = uuid.uuid4().hex
    body = b""
    for name, *rest in form:
        if len(rest) == 1:
            body += f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode() + \
                rest[0].encode() + b"\r\n"
        else:
            file_name, (content_type, data) = rest
            body += (f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{file_name}"\r\n'
                     f"Content-Type: {content_type}\r\n\r\n").encode() + data + b"\r\n"
    return body + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def expected_parts(form):
    parts = []
    for name, *rest in form:
        if len(rest) == 1:
            parts.append({"name": name, "fileName": None, "contentType": None,
                          "size": len(rest[0].encode()), "text": rest[0]})
        else:
            file_name, (content_type, data) = rest
            parts.append({"name": name, "fileName": file_name, "contentType": content_type, "size": len(data)})
    return parts


class AnalysisRoutesTest(FakeCloudCase):
    def setUp(self):
        self.call("POST", "/__control/reset")
        self.token = self.call("POST", "/__control/tokens", {})[1]["accessToken"]

    def call(self, method, path, body=None, raw=None, content_type="application/json", authorization=None):
        """(status, JSON reply)."""
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        request = urllib.request.Request(self.origin + path, data=data, method=method)
        request.add_header("Content-Type", content_type)
        if authorization is not None:
            request.add_header("Authorization", authorization)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def post_form(self, path, form, authorization):
        body, content_type = encode(form)
        return self.call("POST", path, raw=body, content_type=content_type, authorization=authorization)

    def test_every_route_needs_an_issued_token(self):
        for path, form, _, _ in CASES:
            for authorization in (None, "Bearer not-issued", self.token):
                with self.subTest(path=path, authorization=authorization):
                    status, reply = self.post_form(path, form, authorization)
                    self.assertEqual((status, reply["message"]), (401, "unauthorized"))
        self.assertEqual(self.call("GET", "/__control/analysis"), (200, []))

    def test_records_the_parts_in_order_and_answers_the_reply_shape(self):
        authorization = f"Bearer {self.token}"
        for path, form, keys, values in CASES:
            with self.subTest(path=path):
                status, reply = self.post_form(path, form, authorization)
                self.assertEqual(status, 200)
                self.assertEqual(set(reply), keys)
                for key, value in values.items():
                    self.assertEqual(reply[key], value)
                *_, record = self.call("GET", "/__control/analysis")[1]
                self.assertEqual(record, {"path": path, "authorization": authorization,
                                          "parts": expected_parts(form)})
        self.assertEqual(len(self.call("GET", "/__control/analysis")[1]), len(CASES))

    def test_default_replies_have_the_read_types(self):
        authorization = f"Bearer {self.token}"
        replies = {path: self.post_form(path, form, authorization)[1] for path, form, _, _ in CASES}
        product = replies["/api/analysis/product-image"]
        self.assertTrue(all(isinstance(product[key], str) and product[key] for key in product))
        prompts = replies["/api/analysis/product-set-prompts-multipart"]
        self.assertEqual(list(prompts["mainPrompts"]), ["white"])
        self.assertTrue(isinstance(prompts["detailPrompt"], str) and isinstance(prompts["detailUnifiedDesign"], str))
        self.assertEqual(len(prompts["detailScreenPrompts"]), 2)
        self.assertTrue(all(isinstance(text, str) for text in prompts["detailScreenPrompts"]))
        self.assertIsInstance(replies["/api/analysis/product-detail-screen-prompt-multipart"]["screenPrompt"], str)
        scene = replies["/api/analysis/product-scene-prompt"]["prompt"]
        self.assertIn("base.png", scene)
        self.assertIn("scene.jpg", scene)
        # The two video flows stop on an empty prompt.
        for path, names in [("/api/analysis/viral-video-replica-storyboard-prompt-multipart", ["base.png", "clip.mp4"]),
                            ("/api/analysis/video-product-replace-storyboard-script-multipart", ["clip.mov"])]:
            prompt = replies[path]["prompt"]
            self.assertTrue(all(name in prompt for name in names), prompt)
        ocr = replies["/api/ocr/workspace"]
        self.assertTrue(ocr["texts"] and all(isinstance(text, str) for text in ocr["texts"]))
        self.assertEqual(len(ocr["regions"]), len(ocr["texts"]))
        for region in ocr["regions"]:
            self.assertEqual([len(point) for point in region["quad"]], [2, 2, 2, 2])

    def test_a_scripted_failure_answers_instead_and_reset_forgets_records(self):
        path, form, _, _ = CASES[0]
        self.call("POST", "/__control/script", {"method": "POST", "path": path, "status": 503, "json": {"x": 1}})
        self.assertEqual(self.post_form(path, form, f"Bearer {self.token}"), (503, {"x": 1}))
        self.assertEqual(self.post_form(path, form, f"Bearer {self.token}")[0], 200)
        self.assertEqual(len(self.call("GET", "/__control/analysis")[1]), 1)
        self.call("POST", "/__control/reset")
        self.assertEqual(self.call("GET", "/__control/analysis"), (200, []))


if __name__ == "__main__":
    unittest.main()
