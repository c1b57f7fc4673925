"""The points price of one cloud task under the catalog's pointsRules, the
rule the application quotes with (tests/fixtures/pricing_cases.json holds the
cases both sides must agree on)."""

import json
import math
import re

MAX_PRICE = 2147483647
MAX_INTEGER_FACTOR = 15
MAX_SCREEN_COUNT = 15
DETAIL_IMAGE_TYPE = "cloud.product_detail_image"
DETAIL_SCREEN_COUNT_KEY = "detail_screen_count"
MULTIPLY_BY_INTEGER_KEY = "__multiplyByIntegerValue"

# A floating-point literal taking the whole text ("inf" and "nan" included).
_FLOAT_LITERAL = re.compile(r"-?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf(?:inity)?|nan(?:\(\w*\))?)", re.IGNORECASE)
_INTEGER_LITERAL = re.compile(r"-?\d+")


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _without_plus(text):
    """Drops one leading '+'; None when a second sign follows it or nothing is left."""
    body = text[1:] if text.startswith("+") else text
    if body == "" or (body != text and body[0] in "+-"):
        return None
    return body


def _float_text(text):
    body = _without_plus(text)
    if body is None or not _FLOAT_LITERAL.fullmatch(body):
        return None
    magnitude = body.lstrip("-").lower()
    if magnitude.startswith("nan"):
        return math.nan
    value = math.inf if magnitude.startswith("inf") else float(magnitude)
    return -value if body.startswith("-") else value


def _integer_text(text):
    body = _without_plus(text)
    if body is None or not _INTEGER_LITERAL.fullmatch(body):
        return None
    value = int(body)
    return value if -2147483648 <= value <= MAX_PRICE else None


def _clamp(value, low, high):
    return min(high, max(low, value))


def _text_of(value):
    if value is None:
        return ""
    return (value if isinstance(value, str) else json.dumps(value)).strip()


def _canonical_json(value):
    """Compact JSON with object keys in byte order, as the application writes a value."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def detail_screen_count(value):
    if isinstance(value, str):
        count = _integer_text(value)
        return 1 if count is None else _clamp(count, 1, MAX_SCREEN_COUNT)
    if _is_number(value) and not math.isnan(value):
        if math.isinf(value):
            return MAX_SCREEN_COUNT if value > 0 else 1
        return _clamp(math.trunc(value), 1, MAX_SCREEN_COUNT)
    return 1


def _integer_multiplier(value):
    factor = 1
    if _is_number(value):
        factor = value
    elif isinstance(value, str):
        parsed = _float_text(value)
        factor = 1 if parsed is None else parsed
    return 1 if math.isnan(factor) else math.floor(_clamp(factor, 1, MAX_INTEGER_FACTOR))


def _factor(parameter_rule, key):
    if key is None or key not in parameter_rule:
        return 1
    raw = parameter_rule[key]
    factor = raw if _is_number(raw) else _float_text(raw) if isinstance(raw, str) else None
    return factor if factor is not None and factor > 0 else 1


def _round_half_away(value):
    return math.copysign(math.floor(abs(value) + 0.5), value)


def find_rule(rules, product_type, model_key):
    kind = product_type.strip()
    model = (model_key or "").strip()
    of_type = [rule for rule in rules if isinstance(rule, dict) and _text_of(rule.get("productType")) == kind]
    return next((rule for rule in of_type if _text_of(rule.get("modelKey")) == model),
                next((rule for rule in of_type if _text_of(rule.get("modelKey")) == ""), None))


def _price_with_parameters(cost, parameters, task_input):
    multiplier = 1.0
    for name in sorted(parameters):
        parameter_rule = parameters[name]
        if not isinstance(parameter_rule, dict):
            continue
        value = task_input.get(name) if isinstance(task_input, dict) else None
        present = isinstance(task_input, dict) and name in task_input
        if parameter_rule.get(MULTIPLY_BY_INTEGER_KEY) is True:
            multiplier *= _integer_multiplier(value if present else None)
        else:
            key = None if not present else value if isinstance(value, str) else _canonical_json(value)
            multiplier *= _factor(parameter_rule, key)
    price = multiplier * cost
    if math.isnan(price):
        return 0
    if math.isinf(price):
        return MAX_PRICE if price > 0 else 0
    return int(_clamp(_round_half_away(price), 0, MAX_PRICE))


def points_per_task(rules, product_type, model_key, task_input):
    """The price of one task, never below 0."""
    kind = product_type.strip()
    rule = find_rule(rules or [], kind, model_key)
    if rule is None:
        return 0
    parameters = rule.get("pointsCostParams")
    per_screen = kind == DETAIL_IMAGE_TYPE and not (isinstance(parameters, dict) and DETAIL_SCREEN_COUNT_KEY in parameters)
    working = task_input
    screens = 1
    if per_screen and isinstance(task_input, dict) and DETAIL_SCREEN_COUNT_KEY in task_input:
        screens = detail_screen_count(task_input[DETAIL_SCREEN_COUNT_KEY])
        working = {key: value for key, value in task_input.items() if key != DETAIL_SCREEN_COUNT_KEY}
    given = rule.get("pointsCost")
    if _is_number(given):
        cost = int(given) if float(given).is_integer() else 0
    elif isinstance(given, str):
        cost = _integer_text(given) or 0
    else:
        cost = 0
    price = cost
    if cost > 0 and isinstance(parameters, dict) and parameters:
        price = _price_with_parameters(cost, parameters, working)
    if per_screen:
        price = _clamp(price * screens, 0, MAX_PRICE)
    return max(price, 0)
