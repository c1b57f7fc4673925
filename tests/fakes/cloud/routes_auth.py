"""Browser sign-in and the user profile.

  POST /api/auth/client-login/sessions        {clientType, deviceId, clientVersion?} -> LoginSession
  GET  /api/auth/client-login/sessions/{id}   LoginSession with status (and session when confirmed)
  GET  /api/users/me                          UserProfile; needs "Authorization: Bearer <token>"
  GET  /login?client_session={id}             the page the browser opens; it confirms the session.
                                              It speaks the x-locale the session was created with,
                                              else the browser's Accept-Language, else English

Control:
  POST /__control/login-sessions/{id}   {"status": "CONFIRMED" | "EXPIRED" | "CANCELED" | "PENDING"}
  POST /__control/tokens                {"userId"?} -> {"accessToken", "refreshToken"} for tests
"""

import datetime
import secrets
import threading
import time
from urllib.parse import unquote

import accounts
from languages import language_of
from http_reply import Reply, error_reply, json_reply
from router import CONTROL_PREFIX, api

SESSION_LIFETIME_SECONDS = 300
POLL_INTERVAL_SECONDS = 5
STATUSES = ("PENDING", "CONFIRMED", "EXPIRED", "CANCELED")

# (title, signed in, no such session) in each language of the application.
PAGE_TEXTS = {
    "en": ("Sign in", "You are signed in. Return to the app.", "This sign-in session does not exist."),
    "zh-CN": ("登录", "已登录，请回到应用。", "登录会话不存在。"),
    "zh-TW": ("登入", "已登入，請回到應用程式。", "登入工作階段不存在。"),
    "ja-JP": ("ログイン", "ログインしました。アプリに戻ってください。", "このログインセッションは存在しません。"),
    "es": ("Iniciar sesión", "Has iniciado sesión. Vuelve a la aplicación.", "Esta sesión de inicio no existe."),
    "pt": ("Entrar", "Você entrou. Volte ao aplicativo.", "Esta sessão de login não existe."),
    "fr": ("Connexion", "Vous êtes connecté. Revenez à l’application.", "Cette session de connexion n’existe pas."),
}

_lock = threading.Lock()
_sessions = {}


def reset():
    with _lock:
        _sessions.clear()


def _confirm(record):
    """Marks a pending session confirmed by the demo user."""
    if record["status"] == "PENDING":
        record["status"] = "CONFIRMED"
        record["tokens"] = accounts.issue_tokens(accounts.DEMO_USER_ID)


def _session_reply(record):
    seconds_left = max(0, int(record["expires"] - time.time()))
    if record["status"] == "PENDING" and seconds_left == 0:
        record["status"] = "EXPIRED"
    reply = {
        "sessionId": record["id"],
        "loginUrl": record["loginUrl"],
        "expiresAt": datetime.datetime.fromtimestamp(record["expires"], datetime.timezone.utc)
        .isoformat(timespec="milliseconds").replace("+00:00", "Z"),
        "expiresInSeconds": seconds_left,
        "pollIntervalSeconds": POLL_INTERVAL_SECONDS,
        "status": record["status"],
    }
    if record["status"] == "CONFIRMED":
        user = accounts.user(accounts.DEMO_USER_ID)
        access, refresh = record["tokens"]
        reply["session"] = {
            "userId": user["userId"],
            "account": user["account"],
            "nickname": user["nickname"],
            "phone": user["phone"],
            "accessToken": access,
            "refreshToken": refresh,
        }
    return reply


def create_session(request):
    body = request.json()
    if not isinstance(body, dict):
        return error_reply(400, "body must be a JSON object")
    for key in ("clientType", "deviceId"):
        if not isinstance(body.get(key), str) or not body[key]:
            return error_reply(400, f"{key} is required")
    if "clientVersion" in body and not isinstance(body["clientVersion"], str):
        return error_reply(400, "clientVersion must be a string")
    session_id = "cls_" + secrets.token_hex(12)
    record = {
        "id": session_id,
        "loginUrl": f"{request.origin()}/login?client_session={session_id}",
        "expires": time.time() + SESSION_LIFETIME_SECONDS,
        "status": "PENDING",
        "client": body,
        "locale": request.headers.get("x-locale", ""),
    }
    with _lock:
        _sessions[session_id] = record
        return json_reply(_session_reply(record))


def get_session(request):
    with _lock:
        record = _sessions.get(unquote(request.params["id"]))
        if record is None:
            return error_reply(404, "login session not found")
        return json_reply(_session_reply(record))


def login_page(request):
    with _lock:
        record = _sessions.get(request.query.get("client_session", ""))
        if record is not None:
            _confirm(record)
        locale = record["locale"] if record is not None else ""
    language = language_of(locale, request.headers.get("accept-language"))
    title, signed_in, unknown = PAGE_TEXTS[language]
    text = signed_in if record is not None else unknown
    page = f"<!doctype html><html lang={language}><meta charset=utf-8><title>{title}</title><p>{text}</p></html>"
    return Reply(200 if record is not None else 404, page.encode("utf-8"), "text/html; charset=utf-8")


def profile(request):
    user = accounts.user_for_token(request.bearer_token() or "")
    if user is None:
        return error_reply(401, "unauthorized")
    return json_reply(user)


def set_session_status(request):
    status = (request.json() or {}).get("status")
    if status not in STATUSES:
        return error_reply(400, f"status must be one of {STATUSES}")
    with _lock:
        record = _sessions.get(unquote(request.params["id"]))
        if record is None:
            return error_reply(404, "login session not found")
        if status == "CONFIRMED":
            _confirm(record)
        else:
            record["status"] = status
        return json_reply(_session_reply(record))


def issue_tokens(request):
    user_id = (request.json() or {}).get("userId", accounts.DEMO_USER_ID)
    if accounts.user(user_id) is None:
        return error_reply(404, "no such user")
    access, refresh = accounts.issue_tokens(user_id)
    return json_reply({"accessToken": access, "refreshToken": refresh})


ROUTES = [
    ("POST", api("/auth/client-login/sessions"), create_session),
    ("GET", api(r"/auth/client-login/sessions/(?P<id>[^/]+)"), get_session),
    ("GET", api("/users/me"), profile),
    ("GET", "/login", login_page),
    ("POST", CONTROL_PREFIX + r"login-sessions/(?P<id>[^/]+)", set_session_status),
    ("POST", CONTROL_PREFIX + "tokens", issue_tokens),
]
