"""Users and the access tokens the fake issues, shared by every family."""

import base64
import copy
import json
import secrets
import threading
import time

# The word at the head of every access token of the service: the web UI's
# shape check tests for it.
TOKEN_MARKER = "vlmat"
REFRESH_MARKER = "vlmrt"

DEMO_USER_ID = "user_demo"

_DEMO_USERS = {
    DEMO_USER_ID: {
        "userId": DEMO_USER_ID,
        "account": "demo",
        "nickname": "演示用户",
        "avatarUrl": "",
        "phone": "13800000000",
        "level": 2,
        "pointsBalance": 1000,
        "points": {"available": 1000, "membership": 400, "recharge": 600},
        "membership": {
            "planName": "演示会员",
            "expiresOn": "2099-12-31",
            "expired": False,
            "canPurchase": True,
            "canOpenOtherPlans": True,
            "planId": "plan_demo",
        },
    },
}

_lock = threading.Lock()
_users = copy.deepcopy(_DEMO_USERS)
_tokens = {}


def reset():
    with _lock:
        _users.clear()
        _users.update(copy.deepcopy(_DEMO_USERS))
        _tokens.clear()


def _token(marker, user_id):
    claims = json.dumps({"sub": user_id, "iat": int(time.time() * 1000)}).encode()
    payload = base64.urlsafe_b64encode(claims).decode().rstrip("=")
    return f"{marker}.{payload}.{secrets.token_hex(16)}"


def issue_tokens(user_id=DEMO_USER_ID):
    """(access token, refresh token) for the user."""
    access = _token(TOKEN_MARKER, user_id)
    with _lock:
        _tokens[access] = user_id
    return access, _token(REFRESH_MARKER, user_id)


def user(user_id):
    with _lock:
        found = _users.get(user_id)
        return copy.deepcopy(found) if found else None


def user_for_token(token):
    """The user the token was issued to, or None."""
    with _lock:
        user_id = _tokens.get(token)
        return copy.deepcopy(_users[user_id]) if user_id in _users else None


def update_user(user_id, changes):
    """Applies `changes` (a function of the stored record) under the lock."""
    with _lock:
        changes(_users[user_id])
