#!/usr/bin/env python3
"""A small OAuth2 authorization server for the tests, on loopback over TLS.

    oauth2_server.py --cert PEM --key PEM --state DIR

It listens on a free port of 127.0.0.1 and writes the port to DIR/port once
it accepts connections. Endpoints:

  GET  /authorize   signs in the user named by login_hint at once and
                    redirects to redirect_uri (http://127.0.0.1:PORT/...) with
                    a code and the client's state; keeps the PKCE challenge
  POST /token       grant_type=authorization_code (the PKCE S256 verifier is
                    checked) or refresh_token; answers access and refresh tokens
  POST /introspect  what Dovecot's oauth2 passdb asks (introspection_mode =
                    post): {"active": true|false, "username": ...}

The test steers it through files in DIR/control:
  USER.lifetime     seconds an access token of USER lives (default 3600)
  USER.revoked      every refresh token of USER is refused (invalid_grant)
  USER.expired      access tokens of USER issued before the file are inactive
  USER.echo         the token endpoint refuses USER's requests, quoting every
                    field sent (code, verifier, refresh token) in its error
Each request is logged as one line in DIR/requests.log (no token in it), so
a test can tell a refresh from a code exchange; every token and code issued
goes to DIR/secrets.log, so a test can look for them where they must not be.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
CODES = {}     # code -> dict(client_id, redirect_uri, challenge, user)
REFRESH = {}   # refresh token -> user
ACCESS = {}    # access token -> (user, expires_at, issued_at)
STATE_DIR = ""


def control(user, name):
    return os.path.join(STATE_DIR, "control", user + "." + name)


def lifetime(user):
    try:
        with open(control(user, "lifetime"), encoding="ascii") as f:
            return max(1, int(f.read().strip()))
    except (OSError, ValueError):
        return 3600


def log(line):
    with LOCK, open(os.path.join(STATE_DIR, "requests.log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def remember_secret(value):
    with LOCK, open(os.path.join(STATE_DIR, "secrets.log"), "a", encoding="utf-8") as f:
        f.write(value + "\n")
    return value


def issue(user):
    access = remember_secret("at-" + secrets.token_urlsafe(24))
    now = time.time()
    with LOCK:
        ACCESS[access] = (user, now + lifetime(user), now)
    return access


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # the request log says what the tests need
        pass

    def answer(self, status, body, headers=()):
        data = json.dumps(body).encode("utf-8") if body is not None else b""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body is not None:
            self.send_header("Content-Type", "application/json")
            self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def error(self, status, code, description):
        log("refused %s %s: %s" % (self.path.split("?")[0], code, description))
        self.answer(status, {"error": code, "error_description": description})

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 65536:
            return {}
        raw = self.rfile.read(length).decode("utf-8", "replace")
        return {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        if url.path != "/authorize":
            return self.answer(404, {"error": "not_found"})
        redirect = query.get("redirect_uri", "")
        target = urllib.parse.urlsplit(redirect)
        if target.scheme != "http" or target.hostname != "127.0.0.1":
            return self.error(400, "invalid_request", "redirect_uri must be on http://127.0.0.1")
        if query.get("response_type") != "code" or not query.get("client_id"):
            return self.error(400, "invalid_request", "response_type=code and client_id are required")
        if query.get("code_challenge_method") != "S256" or not query.get("code_challenge"):
            return self.error(400, "invalid_request", "PKCE S256 is required")
        user = query.get("login_hint", "").lower()
        if not user:
            return self.error(400, "invalid_request", "login_hint names the user")
        code = remember_secret("code-" + secrets.token_urlsafe(16))
        with LOCK:
            CODES[code] = dict(client_id=query["client_id"], redirect_uri=redirect,
                               challenge=query["code_challenge"], user=user)
        log("authorize user=%s scope=%s" % (user, query.get("scope", "")))
        params = {"code": code}
        if "state" in query:
            params["state"] = query["state"]
        separator = "&" if target.query else "?"
        self.answer(302, None, [("Location", redirect + separator + urllib.parse.urlencode(params))])

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        fields = self.form()
        if path == "/token":
            return self.token(fields)
        if path == "/introspect":
            return self.introspect(fields)
        return self.answer(404, {"error": "not_found"})

    def echoes(self, fields):
        with LOCK:
            request = CODES.get(fields.get("code", ""))
            user = request["user"] if request else REFRESH.get(fields.get("refresh_token", ""))
        return user is not None and os.path.exists(control(user, "echo"))

    def token(self, fields):
        grant = fields.get("grant_type")
        if self.echoes(fields):
            return self.error(400, "invalid_grant", "bad request " + json.dumps(fields))
        if grant == "authorization_code":
            with LOCK:
                request = CODES.pop(fields.get("code", ""), None)  # a code is good once
            if request is None:
                return self.error(400, "invalid_grant", "unknown or used code")
            if fields.get("client_id") != request["client_id"] or fields.get("redirect_uri") != request["redirect_uri"]:
                return self.error(400, "invalid_grant", "client_id or redirect_uri differ from the authorization")
            if s256(fields.get("code_verifier", "")) != request["challenge"]:
                return self.error(400, "invalid_grant", "PKCE verification failed")
            user = request["user"]
            refresh = remember_secret("rt-" + secrets.token_urlsafe(24))
            with LOCK:
                REFRESH[refresh] = user
            log("exchange user=%s" % user)
            return self.answer(200, {"access_token": issue(user), "token_type": "Bearer",
                                     "expires_in": lifetime(user), "refresh_token": refresh})
        if grant == "refresh_token":
            with LOCK:
                user = REFRESH.get(fields.get("refresh_token", ""))
            if user is None or os.path.exists(control(user, "revoked")):
                return self.error(400, "invalid_grant", "Token has been expired or revoked.")
            log("refresh user=%s" % user)
            return self.answer(200, {"access_token": issue(user), "token_type": "Bearer",
                                     "expires_in": lifetime(user)})
        return self.error(400, "unsupported_grant_type", "grant_type %r" % grant)

    def introspect(self, fields):
        with LOCK:
            found = ACCESS.get(fields.get("token", ""))
        if found is None:
            log("introspect unknown")
            return self.answer(200, {"active": False})
        user, expires_at, issued_at = found
        try:
            expired_before = os.path.getmtime(control(user, "expired"))
        except OSError:
            expired_before = 0
        active = time.time() < expires_at and issued_at > expired_before
        log("introspect user=%s active=%s" % (user, "yes" if active else "no"))
        self.answer(200, {"active": active, "username": user} if active else {"active": False})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    global STATE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    STATE_DIR = args.state
    os.makedirs(os.path.join(STATE_DIR, "control"), exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(STATE_DIR, "port")
    with open(port_file + ".new", "w", encoding="ascii") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(port_file + ".new", port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
