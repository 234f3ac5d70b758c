# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""A local GitHub for the publishing tests and the rehearsal: the few REST and GraphQL calls
that gh's `release` commands and publishing's one `gh api` read make, answered as GitHub
answers them, with GitHub's rules that publishing leans on: a token is asked for; a tag has
one published release at most; a release holds one asset of a name; an upload's name loses the
characters GitHub renames; a published release's tag is made at its target where it is gone.

It speaks TLS with a certificate that openssl makes for it, on 127.0.0.1, at the paths where gh
sends a GitHub Enterprise host's calls (GH_HOST): /api/v3/, /api/uploads/ and /api/graphql.

A test's faults are hooks, each given the Request: `hang(request)` leaves it without an answer
until the server stops (all the others are answered at once); `fail(request)` answers 502
without carrying it out; `lose(request)` carries it out and answers 502, as an answer lost on
the way; and `on_upload(name, data)` may change the bytes that arrive.
"""

import hashlib
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

TOKEN = "test-token"


class Request:
    """A request as the hooks and the tests see it: its method and path, without the query."""

    def __init__(self, method, path):
        self.method = method
        self.path = path

    def __repr__(self):
        return f"{self.method} {self.path}"


def upload_name(name):
    """The name under which GitHub keeps an upload: characters outside these become a full stop."""
    return re.sub(r"[^A-Za-z0-9._-]", ".", name)


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up on its answer (gh drops the slower of two lookups) is no fault.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


class GitHubServer:
    """One repository, owner/roster: its tags (name -> commit) and its releases."""

    repository = "owner/roster"

    def __init__(self, work):
        self.tags = {}
        self.releases = []
        self.requests = []
        self.next_id = 1
        self.lock = threading.RLock()
        self.stopping = threading.Event()
        self.certificate = make_certificate(work)
        self.faults()
        handler = type("Handler", (Handler,), {"state": self})
        self.httpd = QuietServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.certificate)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.host = f"localhost:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def environment(self, config_dir):
        """What gh needs to take this server for GitHub, with nothing of the user's."""
        return {"GH_HOST": self.host, "GH_REPO": self.repository, "GH_ENTERPRISE_TOKEN": TOKEN,
                "SSL_CERT_FILE": self.certificate[0], "GH_CONFIG_DIR": config_dir,
                "GH_NO_UPDATE_NOTIFIER": "1", "GH_PROMPT_DISABLED": "1", "NO_COLOR": "1"}

    def faults(self):
        self.hang = lambda request: False
        self.fail = lambda request: False
        self.lose = lambda request: False
        self.on_upload = lambda name, data: data

    def reset(self):
        """A fresh repository with no fault."""
        with self.lock:
            self.tags.clear()
            self.releases.clear()
            self.requests.clear()
            self.faults()

    def add_release(self, tag, draft, files=(), prerelease=False):
        """A release made before the run, holding files [(name, bytes)]."""
        with self.lock:
            release = self.new_release({"tag_name": tag, "draft": draft, "prerelease": prerelease})
            if not draft:
                self.publish(release)
            for name, data in files:
                self.new_asset(release, name, data)
            return release

    def of(self, tag):
        return [release for release in self.releases if release["tag_name"] == tag]

    def writes(self):
        return [str(request) for request in self.requests if request.method != "GET" and
                request.path != "/api/graphql"]

    def new_release(self, fields):
        release = {"id": self.next_id, "tag_name": fields["tag_name"], "name": fields.get("name") or "",
                   "body": fields.get("body") or "", "draft": bool(fields.get("draft")),
                   "prerelease": bool(fields.get("prerelease")),
                   "target_commitish": fields.get("target_commitish") or "main", "published_at": None,
                   "created_at": stamp(), "assets": []}
        self.next_id += 1
        self.releases.append(release)
        return release

    def new_asset(self, release, name, data):
        asset = {"id": self.next_id, "name": upload_name(name), "label": "", "size": len(data), "state": "uploaded",
                 "content_type": "application/octet-stream", "data": data, "download_count": 0,
                 "created_at": stamp(), "updated_at": stamp(),
                 "digest": "sha256:" + hashlib.sha256(data).hexdigest()}
        self.next_id += 1
        release["assets"].append(asset)
        return asset

    def publish(self, release):
        """As GitHub publishes: the tag made at the release's target where there is none."""
        if release["tag_name"] not in self.tags:
            self.tags[release["tag_name"]] = release["target_commitish"]
        release["draft"] = False
        release["published_at"] = stamp()

    def release_json(self, release):
        base = f"https://{self.host}"
        shown = {key: value for key, value in release.items() if key != "assets"}
        shown["url"] = f"{base}/api/v3/repos/{self.repository}/releases/{release['id']}"
        shown["html_url"] = f"{base}/{self.repository}/releases/tag/{release['tag_name']}"
        shown["upload_url"] = f"{base}/api/uploads/repos/{self.repository}/releases/{release['id']}/assets{{?name,label}}"
        shown["author"] = {"login": "owner"}
        shown["assets"] = [self.asset_json(asset) for asset in release["assets"]]
        return shown

    def asset_json(self, asset):
        shown = {key: value for key, value in asset.items() if key != "data"}
        shown["url"] = f"https://{self.host}/api/v3/repos/{self.repository}/releases/assets/{asset['id']}"
        shown["browser_download_url"] = f"https://{self.host}/{self.repository}/releases/download/{asset['name']}"
        return shown


def stamp():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


def make_certificate(work):
    """A self-signed certificate for localhost and 127.0.0.1: (certificate, key) paths."""
    certificate, key = os.path.join(work, "localhost.crt"), os.path.join(work, "localhost.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True, timeout=60)
    return certificate, key


NOT_FOUND = (404, {"message": "Not Found"}, None)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: with Nagle's algorithm, each answer would wait for
    # the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    state = None  # the GitHubServer, set on each server's own subclass

    def log_message(self, *_):  # the tests read the server's own record instead
        pass

    def send(self, status, body, data=None):
        payload = data if data is not None else (json.dumps(body).encode() if body is not None else b"")
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream" if data is not None else "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def body(self):
        """The request's body, whole: by its length, or chunk by chunk as gh streams a file."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while size := int(self.rfile.readline().split(b";")[0], 16):
                data += self.rfile.read(size)
                self.rfile.readline()
            self.rfile.readline()
            return data
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def handle_any(self):
        state = self.state
        url = urllib.parse.urlsplit(self.path)
        request = Request(self.command, url.path)
        data = self.body()
        with state.lock:
            state.requests.append(request)
            hang = state.hang(request)
        if hang:
            state.stopping.wait()
            self.close_connection = True
            return
        with state.lock:
            failed = state.fail(request)
            if not failed:
                answer = self.route(state, request, urllib.parse.parse_qs(url.query), data)
            lost = failed or state.lose(request)
        self.send(*((502, {"message": "Bad Gateway"}) if lost else answer))

    do_GET = do_POST = do_PATCH = do_DELETE = handle_any

    def route(self, state, request, query, data):
        """(status, JSON body, bytes or None) for the request."""
        if self.headers.get("Authorization") != f"token {TOKEN}":
            return 401, {"message": "Bad credentials"}, None
        if request.path == "/api/graphql":
            return self.graphql(state, json.loads(data or b"{}"))
        for prefix in ("/api/v3/repos/", "/api/uploads/repos/"):
            repository, _, rest = request.path[len(prefix):].partition("/releases")
            if request.path.startswith(prefix) and repository == state.repository:
                parts = [urllib.parse.unquote(part) for part in rest.split("/")[1:]]
                if prefix == "/api/uploads/repos/":
                    return self.upload(state, parts, query.get("name", [""])[0], data)
                return self.releases(state, request.method, parts, json.loads(data or b"{}"))
            if request.path.startswith(prefix + state.repository + "/commits/"):
                commit = state.tags.get(urllib.parse.unquote(request.path.rsplit("/", 1)[1]))
                return (200, {"sha": commit}, None) if commit else (422, {"message": "No commit found"}, None)
        return NOT_FOUND

    def graphql(self, state, request):
        """The two queries of gh's release commands: a tag's ref, and a release by its tag."""
        query, variables = request.get("query", ""), request.get("variables", {})
        if query.startswith("query RepositoryFindRef"):
            name = variables.get("tagName", "").removeprefix("refs/tags/")
            return 200, {"data": {"repository": {"ref": {"id": name} if name in state.tags else None}}}, None
        if query.startswith("query RepositoryReleaseByTag"):
            found = sorted(state.of(variables.get("tagName")), key=lambda release: release["draft"])
            shown = {"databaseId": found[0]["id"], "isDraft": found[0]["draft"]} if found else None
            return 200, {"data": {"repository": {"release": shown}}}, None
        return 200, {"errors": [{"message": f"this server plays no such query: {query[:60]}"}]}, None

    def upload(self, state, parts, name, data):
        release = find(state.releases, parts)
        if release is None or parts[1:] != ["assets"]:
            return NOT_FOUND
        if any(asset["name"] == upload_name(name) for asset in release["assets"]):
            return 422, {"message": "Validation Failed", "errors": [{"code": "already_exists"}]}, None
        return 201, state.asset_json(state.new_asset(release, name, state.on_upload(name, data))), None

    def releases(self, state, method, parts, fields):
        if not parts and method == "POST":
            release = state.new_release(fields)
            if not release["draft"]:
                state.publish(release)
            return 201, state.release_json(release), None
        if parts[:1] == ["tags"] and method == "GET":
            published = [release for release in state.of(parts[-1]) if not release["draft"]]
            return (200, state.release_json(published[0]), None) if published else NOT_FOUND
        if parts[:1] == ["assets"] and method == "GET":
            for release in state.releases:
                for asset in release["assets"]:
                    if [str(asset["id"])] == parts[1:]:
                        return 200, None, asset["data"]
            return NOT_FOUND
        release = find(state.releases, parts)
        if release is None or len(parts) != 1:
            return NOT_FOUND
        if method == "GET":
            return 200, state.release_json(release), None
        if method == "DELETE":
            state.releases.remove(release)
            return 204, None, None
        if method == "PATCH":
            if fields.get("draft") is False and any(not other["draft"] for other in state.of(release["tag_name"])):
                return 422, {"message": "Validation Failed", "errors": [{"code": "already_exists"}]}, None
            release.update({key: fields[key] for key in ("tag_name", "name", "body", "prerelease") if key in fields})
            if release["draft"] and fields.get("draft") is False:
                state.publish(release)
            return 200, state.release_json(release), None
        return NOT_FOUND


def find(releases, parts):
    """The release whose id is the first of `parts`, or None."""
    return next((release for release in releases if parts and str(release["id"]) == parts[0]), None)
