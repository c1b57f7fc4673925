"""The points ledger of cloud tasks.

  POST /api/points/cloud-task/debit    {"clientTaskId", "productType", "modelKey",
                                       "billingFactors"?, "ledgerCycleId"?} ->
                                       {"cost", "balanceAfter", "skipped", "alreadyDebited"}
  POST /api/points/cloud-task/refund   {"clientTaskId", "ledgerCycleId"?} -> {"refunded"}

A charge is keyed by client task id and ledger cycle id (none counts as ""):
a second debit of a live charge charges nothing and says alreadyDebited; a
refund returns the charge once, later refunds of it answer refunded false; a
refund of a charge that never was answers 404. A debit above the user's
balance answers 409 with a message. The price is what the served catalog's
pointsRules give for the product type, model key and billing factors
(points_rule.py, the rule the application quotes with), unless set.

Control:
  GET /__control/points/ledger   every charge: clientTaskId, ledgerCycleId, productType,
                                 modelKey, billingFactors, cost, debits (debit requests),
                                 refunds (refund requests), refunded
  PUT /__control/points/prices   {productType: cost} (merged); "*" prices every product
                                 type without a price of its own
"""

import threading

import accounts
import points_rule
import routes_products
from http_reply import error_reply, json_reply
from router import CONTROL_PREFIX, api

_lock = threading.Lock()
_ledger = {}
_prices = {}


def reset():
    with _lock:
        _ledger.clear()
        _prices.clear()


def _balance(user):
    return int(user.get("pointsBalance", 0))


def _set_balance(user_id, balance):
    def change(user):
        user["pointsBalance"] = balance
        user.setdefault("points", {})["available"] = balance

    accounts.update_user(user_id, change)


def _user_id(request):
    user = accounts.user_for_token(request.bearer_token() or "")
    return user["userId"] if user else None


def _key(body):
    return (body.get("clientTaskId"), body.get("ledgerCycleId") or "")


def _price(body):
    for key in (body["productType"], "*"):
        if key in _prices:
            return int(_prices[key])
    rules = routes_products.current_catalog().get("pointsRules")
    return points_rule.points_per_task(rules if isinstance(rules, list) else [], body["productType"], body["modelKey"],
                                       body.get("billingFactors"))


def debit(request):
    user_id = _user_id(request)
    body = request.json()
    if user_id is None:
        return error_reply(401, "unauthorized")
    if not isinstance(body, dict) or not isinstance(body.get("clientTaskId"), str) \
            or not isinstance(body.get("productType"), str) or not isinstance(body.get("modelKey"), str):
        return error_reply(400, "clientTaskId, productType and modelKey are required")
    with _lock:
        balance = _balance(accounts.user(user_id))
        entry = _ledger.get(_key(body))
        if entry is not None and not entry["refunded"]:
            entry["debits"] += 1
            return json_reply({"cost": entry["cost"], "balanceAfter": balance, "skipped": False, "alreadyDebited": True})
        cost = _price(body)
        if cost > balance:
            return error_reply(409, f"积分不足：需要 {cost} 积分，当前余额 {balance}。")
        _set_balance(user_id, balance - cost)
        debits = entry["debits"] + 1 if entry else 1
        refunds = entry["refunds"] if entry else 0
        _ledger[_key(body)] = {
            "clientTaskId": body["clientTaskId"], "ledgerCycleId": body.get("ledgerCycleId"),
            "productType": body["productType"], "modelKey": body["modelKey"],
            "billingFactors": body.get("billingFactors"), "cost": cost, "debits": debits, "refunds": refunds,
            "refunded": False, "userId": user_id,
        }
        return json_reply({"cost": cost, "balanceAfter": balance - cost, "skipped": cost == 0, "alreadyDebited": False})


def refund(request):
    user_id = _user_id(request)
    body = request.json()
    if user_id is None:
        return error_reply(401, "unauthorized")
    if not isinstance(body, dict) or not isinstance(body.get("clientTaskId"), str):
        return error_reply(400, "clientTaskId is required")
    with _lock:
        entry = _ledger.get(_key(body))
        if entry is None:
            return error_reply(404, "no charge for this task")
        entry["refunds"] += 1
        if entry["refunded"]:
            return json_reply({"refunded": False})
        entry["refunded"] = True
        _set_balance(entry["userId"], _balance(accounts.user(entry["userId"])) + entry["cost"])
        return json_reply({"refunded": True})


def ledger(request):
    with _lock:
        return json_reply([{key: value for key, value in entry.items() if key != "userId"} for entry in _ledger.values()])


def set_prices(request):
    prices = request.json()
    if not isinstance(prices, dict):
        return error_reply(400, "prices must be a JSON object")
    with _lock:
        _prices.update(prices)
    return json_reply({"ok": True})


ROUTES = [
    ("POST", api("/points/cloud-task/debit"), debit),
    ("POST", api("/points/cloud-task/refund"), refund),
    ("GET", CONTROL_PREFIX + "points/ledger", ledger),
    ("PUT", CONTROL_PREFIX + "points/prices", set_prices),
]
