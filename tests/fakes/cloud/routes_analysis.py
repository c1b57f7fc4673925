"""Analysis, prompt and workspace OCR services.

Every route takes a multipart form, needs a bearer token (401 otherwise) and
answers a default reply built from the sent texts. The forms listed are what
the application sends; the routes record any form without checking it.

  POST /api/analysis/product-image
      form: platform, image (file), generationLanguage?
      -> {"productName": PRODUCT_NAME, "sellingPoints": SELLING_POINTS}
  POST /api/analysis/main-image-types-plan-multipart
  POST /api/analysis/detail-image-screens-plan-multipart
  POST /api/analysis/amazon-a-plus-modules-plan-multipart
      form: platform, productName, sellingPoints, candidatesJson, planCount?, promptLanguage?,
            productImage (file)
      -> {"values"}: the candidates' values in their order, the first planCount when given
  POST /api/analysis/product-set-prompts-multipart
      form: platform, productName, sellingPoints, mainImageTypes, detailImageTypes,
            detailStructuredLayout, the rule flags?, generationLanguage?, promptLanguage?,
            productImage (file), extraProductImage*, referenceImage*, extraProductImageUrls?,
            referenceImageUrls?
      -> {"mainPrompts": {type: prompt}, "detailPrompt", "detailUnifiedDesign",
          "detailScreenPrompts": one per detail type}
  POST /api/analysis/product-detail-screen-prompt-multipart
      form: platform, productName, sellingPoints, unifiedDesignSnapshot, targetScreenIndex,
            screenOrder, screenPrompts, productImage (file), generationLanguage?, promptLanguage?
      -> {"screenIndex": targetScreenIndex (0 when not a number), "screenPrompt"}
  POST /api/analysis/product-scene-prompt
      form: baseImage (file), sceneImage (file), promptLanguage?
  POST /api/analysis/ecom-model-display-prompt
      form: productName, sellingPoints, baseImage (file), referenceImage (file), promptLanguage?
  POST /api/analysis/selling-point-conversion-prompt
      form: platformId, generationLanguage, aspectRatio, productName, targetSellingPoint,
            baseImage (file), extra pictures as in product-set-prompts
  POST /api/analysis/main-product-video-script
      form: compositionModules, durationSeconds, generationLanguage, narrationEnabled,
            subtitlesEnabled, productName, sellingPoints, baseImage (file), first-frame and
            extra pictures (files, or URL texts)
  POST /api/analysis/spoken-commerce-video-prompt-multipart
      form: productName, sellingPoints, generationLanguage, durationSeconds, resolution, ratio,
            host*Label texts, baseImage (file), extra pictures
  POST /api/analysis/viral-video-replica-storyboard-prompt-multipart
      form: durationSeconds, productName, sellingPoints, baseImage (file), referenceVideo (file)
            or referenceVideoUrl, character and extra pictures
  POST /api/analysis/video-product-replace-storyboard-script-multipart
      form: durationSeconds, replaceSubjectName, referenceVideo (file)
      -> each of these seven {"prompt"}: names the route and the sent file names
  POST /api/ocr/workspace
      form: image (file)
      -> {"texts": OCR_TEXTS, "regions": [{"quad": four [x, y] points}, ...]}

Failures, odd replies and slow answers are scripted through /__control/script.

Control:
  GET /__control/analysis   every accepted request: "path", "authorization" as sent and the
                            multipart "parts" in order (name, fileName, contentType, size,
                            and text for text parts)
"""

import json
import threading

import accounts
from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

PRODUCT_NAME = "Insulated steel travel mug"
SELLING_POINTS = "Keeps drinks hot for 12 hours; leak-proof lid; fits car cup holders"
OCR_TEXTS = ["Insulated mug", "500 ml"]

_lock = threading.Lock()
_received = []


def reset():
    with _lock:
        _received.clear()


def _texts(parts):
    """The first text of each text part, by name."""
    texts = {}
    for part in parts:
        if "text" in part:
            texts.setdefault(part["name"], part["text"])
    return texts


def _json_list(text):
    try:
        value = json.loads(text or "[]")
    except ValueError:
        return []
    return value if isinstance(value, list) else []


def _int_or(text, default):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


def _product_image(parts, texts):
    return {"productName": PRODUCT_NAME, "sellingPoints": SELLING_POINTS}


def _plan(parts, texts):
    values = [item["value"] for item in _json_list(texts.get("candidatesJson"))
              if isinstance(item, dict) and isinstance(item.get("value"), str)]
    count = _int_or(texts.get("planCount"), None)
    return {"values": values if count is None else values[:max(count, 0)]}


def _product_set_prompts(parts, texts):
    name = texts.get("productName", "")
    main_types = [value for value in _json_list(texts.get("mainImageTypes")) if isinstance(value, str)]
    detail_types = [value for value in _json_list(texts.get("detailImageTypes")) if isinstance(value, str)]
    return {
        "mainPrompts": {kind: f"{kind} image of {name}" for kind in main_types},
        "detailPrompt": f"detail page of {name}",
        "detailUnifiedDesign": "white background, one accent colour",
        "detailScreenPrompts": [f"screen {index + 1} ({kind}) of {name}" for index, kind in enumerate(detail_types)],
    }


def _detail_screen_prompt(parts, texts):
    index = _int_or(texts.get("targetScreenIndex"), 0)
    return {"screenIndex": index, "screenPrompt": f"screen {index} of {texts.get('productName', '')}"}


def _prompt(kind):
    def reply(parts, texts):
        files = ", ".join(part["fileName"] for part in parts if part["fileName"] is not None)
        return {"prompt": f"{kind} from {files}" if files else kind}
    return reply


def _workspace_ocr(parts, texts):
    quads = [[[10, 10 + 40 * row], [200, 10 + 40 * row], [200, 40 + 40 * row], [10, 40 + 40 * row]]
             for row in range(len(OCR_TEXTS))]
    return {"texts": list(OCR_TEXTS), "regions": [{"quad": quad} for quad in quads]}


ANALYSIS_REPLIES = [  # (path below /api, reply builder)
    ("/analysis/product-image", _product_image),
    ("/analysis/main-image-types-plan-multipart", _plan),
    ("/analysis/detail-image-screens-plan-multipart", _plan),
    ("/analysis/amazon-a-plus-modules-plan-multipart", _plan),
    ("/analysis/product-set-prompts-multipart", _product_set_prompts),
    ("/analysis/product-detail-screen-prompt-multipart", _detail_screen_prompt),
    ("/analysis/product-scene-prompt", _prompt("product scene")),
    ("/analysis/ecom-model-display-prompt", _prompt("model display")),
    ("/analysis/selling-point-conversion-prompt", _prompt("selling point conversion")),
    ("/analysis/main-product-video-script", _prompt("main video script")),
    ("/analysis/spoken-commerce-video-prompt-multipart", _prompt("spoken commerce video")),
    ("/analysis/viral-video-replica-storyboard-prompt-multipart", _prompt("viral replica storyboard")),
    ("/analysis/video-product-replace-storyboard-script-multipart", _prompt("product replace storyboard")),
    ("/ocr/workspace", _workspace_ocr),
]


def _handler(build_reply):
    def handle(request):
        if accounts.user_for_token(request.bearer_token() or "") is None:
            return error_reply(401, "unauthorized")
        parts = request.form_parts()
        if parts is None:
            return error_reply(400, "a multipart form is required")
        with _lock:
            _received.append({"path": request.path, "authorization": request.headers.get("authorization"),
                              "parts": parts})
        return json_reply(build_reply(parts, _texts(parts)))
    return handle


def received(request):
    with _lock:
        return json_reply(list(_received))


ROUTES = [("POST", api(path), _handler(build_reply)) for path, build_reply in ANALYSIS_REPLIES] + [
    ("GET", CONTROL_PREFIX + "analysis", received),
]
