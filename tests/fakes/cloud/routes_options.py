"""Product options: named lists of choices.

  GET /api/products/options/{optionKey}   {"optionKey", "name", "options": [{"label", "value",
                                          "promptGenerateRule"?, "category"?}]}, or 404; the
                                          request log keeps the x-locale header

Keys with a fixed answer, for the client's failure and reading cases:
  server_error         500 with a body of 2,000 Chinese characters
  not_json             200 with an HTML page of 300 characters
  category_spellings   one item per spelling of the category: category, Category, 类目
  duplicate_category   an item giving its category under two spellings
  header_echo          a list whose name shows the received x-locale and whose one
                       item shows the Authorization header with the token masked
The demo lists (scene_style, main_image_types, main_video_types, detail_image_types,
amazon_a_plus_modules, marketing_content_types, ad_content_types) are served until replaced
through the control route, their name and labels in the language the x-locale header names
(demo_labels.py; Chinese without one); any other key unknown to the fake answers 404.

Control:
  PUT /__control/products/options/{optionKey}   any JSON value, served as given
"""

import copy
import threading
from urllib.parse import unquote

import demo_labels
from http_reply import Reply, error_reply, json_reply
from router import CONTROL_PREFIX, api

_DEMO_OPTIONS = {
    "scene_style": {
        "optionKey": "scene_style",
        "name": "场景风格",
        "options": [
            {"label": "极简白底", "value": "minimal_white", "promptGenerateRule": "pure white background, soft shadow",
             "category": "基础"},
            {"label": "北欧客厅", "value": "nordic_living", "类目": "家居"},
            {"label": "户外自然", "value": "outdoor"},
        ],
    },
    "main_image_types": {
        "optionKey": "main_image_types",
        "name": "主图类型",
        "options": [
            {"label": "白底主图", "value": "white_background", "category": "基础"},
            {"label": "场景主图", "value": "scene", "category": "基础"},
            {"label": "卖点主图", "value": "selling_point", "category": "营销"},
            {"label": "细节特写", "value": "detail_closeup", "category": "营销"},
            {"label": "尺寸说明", "value": "size_chart"},
        ],
    },
    "main_video_types": {
        "optionKey": "main_video_types",
        "name": "视频镜头",
        "options": [
            {"label": "开场吸睛", "value": "opening_hook", "category": "开场"},
            {"label": "产品全景", "value": "product_overview", "category": "展示"},
            {"label": "细节特写", "value": "detail_closeup", "category": "展示"},
            {"label": "使用场景", "value": "usage_scene", "category": "场景"},
            {"label": "卖点演示", "value": "selling_point_demo"},
            {"label": "行动号召", "value": "call_to_action"},
        ],
    },
    "detail_image_types": {
        "optionKey": "detail_image_types",
        "name": "详情屏",
        "options": [
            {"label": "首屏海报", "value": "hero_poster", "category": "开篇"},
            {"label": "核心卖点", "value": "core_selling_points", "category": "卖点"},
            {"label": "材质工艺", "value": "material", "category": "卖点"},
            {"label": "使用场景", "value": "usage_scene"},
            {"label": "规格参数", "value": "specifications"},
        ],
    },
    "amazon_a_plus_modules": {
        "optionKey": "amazon_a_plus_modules",
        "name": "A+ 模块",
        "options": [
            {"label": "品牌横幅", "value": "brand_banner", "category": "品牌"},
            {"label": "卖点对比", "value": "comparison_chart", "category": "对比"},
            {"label": "图文模块", "value": "image_text"},
            {"label": "多图展示", "value": "multi_image"},
        ],
    },
    "marketing_content_types": {
        "optionKey": "marketing_content_types",
        "name": "内容素材类型",
        "options": [
            {"label": "种草笔记封面", "value": "note_cover", "category": "社交"},
            {"label": "开箱展示", "value": "unboxing", "category": "社交"},
            {"label": "节日海报", "value": "holiday_poster"},
            {"label": "直播预告", "value": "live_preview"},
        ],
    },
    "ad_content_types": {
        "optionKey": "ad_content_types",
        "name": "广告素材类型",
        "options": [
            {"label": "信息流广告", "value": "feed_ad", "category": "投放"},
            {"label": "开屏广告", "value": "splash_ad", "category": "投放"},
            {"label": "横幅广告", "value": "banner_ad"},
        ],
    },
}

_lock = threading.Lock()
_options = {}
# Keys whose list a test put: served as given.
_given = set()


def reset():
    with _lock:
        _options.clear()
        _options.update(copy.deepcopy(_DEMO_OPTIONS))
        _given.clear()


reset()


def _listing(key, name, items):
    return json_reply({"optionKey": key, "name": name, "options": items})


def _header_echo(request):
    authorization = request.headers.get("authorization")
    if authorization is None:
        shown = "absent"
    else:
        scheme, _, token = authorization.partition(" ")
        shown = scheme + (" ***" if token.strip() else "")
    locale = request.headers.get("x-locale", "(none)")
    return _listing("header_echo", "x-locale: " + locale, [{"label": "Authorization", "value": shown}])


_CASES = {
    "server_error": lambda request: Reply(500, ("服务器内部错误。" * 250).encode("utf-8"), "text/plain; charset=utf-8"),
    "not_json": lambda request: Reply(200, ("<!doctype html><p>" + "维护中" * 94 + "</p>").encode("utf-8"),
                                      "text/html; charset=utf-8"),
    "category_spellings": lambda request: _listing("category_spellings", "类目写法", [
        {"label": "白底", "value": "white", "category": "基础"},
        {"label": "Studio", "value": "studio", "Category": "Indoor", "promptGenerateRule": "soft light"},
        {"label": "户外", "value": "outdoor", "类目": "场景", "extra": 1},
    ]),
    "duplicate_category": lambda request: _listing("duplicate_category", "重复类目", [
        {"label": "白底", "value": "white", "category": "基础", "Category": "Basic"},
    ]),
    "header_echo": _header_echo,
}


def option(request):
    key = unquote(request.params["key"])
    if key in _CASES:
        return _CASES[key](request)
    with _lock:
        found = copy.deepcopy(_options.get(key))
        given = key in _given
    if found is None:
        return error_reply(404, "no such option")
    if given:
        return json_reply(found)
    return json_reply(demo_labels.localized(found, demo_labels.request_language(request), demo_labels.OPTION_LIST_KEYS))


def set_option(request):
    key = unquote(request.params["key"])
    with _lock:
        _options[key] = request.json()
        _given.add(key)
    return json_reply({"ok": True})


ROUTES = [
    ("GET", api(r"/products/options/(?P<key>[^/]+)"), option),
    ("PUT", CONTROL_PREFIX + r"products/options/(?P<key>[^/]+)", set_option),
]
