"""A local server that answers as GitHub's API does, for the parts of it that publishing uses,
so that publish_test.py runs the real gh against it: releases listed (drafts included) and
handled by id, drafts made and their files uploaded to the upload_url it hands out, files
downloaded by id with their SHA-256 `digest`, a tag's commit, and the GraphQL query by which
gh verifies a tag. It speaks TLS with a certificate made for it by openssl, on 127.0.0.1, as
GitHub Enterprise does at https://HOST/api/v3/, /api/uploads/ and /api/graphql, which is where
gh sends GH_HOST's calls.

The tests' faults are its hooks: `fail(request)` may answer any request with an error of its
own, `on_upload(name, data)` may change what arrives, and `after_create(server)` runs once a
release is made, where another run's draft may appear or the tag move.
"""

import hashlib
import http.server
import json
import os
import re
import ssl
import subprocess
import threading
import urllib.parse


class Request:
    """A request as the hooks see it: its method, its path without the query, and the query."""

    def __init__(self, method, path, query):
        self.method = method
        self.path = path
        self.query = query

    def __repr__(self):
        return f"{self.method} {self.path}"


class GitHubServer:
    """One repository, `owner/name`: its tags (name -> commit) and its releases."""

    def __init__(self, work, repository="owner/roster"):
        self.repository = repository
        self.tags = {}
        self.releases = []
        self.requests = []
        self.next_id = 1
        self.digests = True  # older GitHub Enterprise servers list no digest
        self.fail = lambda request: None  # or (status, message)
        self.on_upload = lambda name, data: data
        self.after_create = lambda server: None
        self.lock = threading.Lock()
        self.certificate = make_certificate(work)
        handler = type("Handler", (Handler,), {"server_state": self})
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.certificate)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.host = f"localhost:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.httpd.shutdown()
        self.httpd.server_close()

    def environment(self, config_dir):
        """What gh needs to take this server for GitHub: its host, a token, the certificate to
        trust, and a configuration of its own, with nothing of the user's."""
        return {"GH_HOST": self.host, "GH_REPO": self.repository, "GH_ENTERPRISE_TOKEN": "test-token",
                "SSL_CERT_FILE": self.certificate[0], "GH_CONFIG_DIR": config_dir,
                "GH_NO_UPDATE_NOTIFIER": "1", "GH_PROMPT_DISABLED": "1", "NO_COLOR": "1"}

    def reset(self):
        """No release and no request yet, ids counted from 1 again, as a fresh repository."""
        with self.lock:
            self.releases.clear()
            self.requests.clear()
            self.next_id = 1

    def add_release(self, tag, draft, files, prerelease=False):
        """A release made before the run, with files [(name, bytes)]."""
        with self.lock:
            release = self.new_release({"tag_name": tag, "draft": draft, "prerelease": prerelease})
            for name, data in files:
                self.new_asset(release, name, data)
            return release

    def published(self, tag):
        return [release for release in self.releases if release["tag_name"] == tag and not release["draft"]]

    def writes(self):
        return [str(request) for request in self.requests if request.method in ("POST", "PATCH", "DELETE")
                and request.path != "/api/graphql" and not request.path.endswith("/generate-notes")]

    # What the handler calls, under the lock.
    def new_release(self, fields):
        release = {"id": self.next_id, "tag_name": fields["tag_name"], "name": fields.get("name") or "",
                   "draft": bool(fields.get("draft")), "prerelease": bool(fields.get("prerelease")),
                   "target_commitish": fields.get("target_commitish") or "main",
                   "body": fields.get("body") or "", "assets": []}
        self.next_id += 1
        self.releases.append(release)
        return release

    def new_asset(self, release, name, data):
        asset = {"id": self.next_id, "name": name, "label": "", "size": len(data), "state": "uploaded",
                 "content_type": "application/octet-stream", "data": data,
                 "digest": "sha256:" + hashlib.sha256(data).hexdigest()}
        self.next_id += 1
        release["assets"].append(asset)
        return asset

    def release_json(self, release):
        base = f"https://{self.host}"
        shown = {key: value for key, value in release.items() if key != "assets"}
        shown["url"] = f"{base}/api/v3/repos/{self.repository}/releases/{release['id']}"
        shown["html_url"] = f"{base}/{self.repository}/releases/tag/{release['tag_name']}"
        shown["upload_url"] = (f"{base}/api/uploads/repos/{self.repository}/releases/{release['id']}"
                               "/assets{?name,label}")
        shown["assets"] = [self.asset_json(asset) for asset in release["assets"]]
        return shown

    def asset_json(self, asset):
        shown = {key: value for key, value in asset.items() if key != "data"}
        if not self.digests:
            del shown["digest"]
        shown["url"] = f"https://{self.host}/api/v3/repos/{self.repository}/releases/assets/{asset['id']}"
        shown["browser_download_url"] = f"https://{self.host}/{self.repository}/releases/download/{asset['name']}"
        return shown

    def find(self, release_id):
        for release in self.releases:
            if release["id"] == release_id:
                return release
        return None


def make_certificate(work):
    """A self-signed certificate for localhost and 127.0.0.1: (certificate, key) paths."""
    certificate = os.path.join(work, "localhost.crt")
    key = os.path.join(work, "localhost.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    return certificate, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_state = None  # the GitHubServer, set on each server's own subclass

    def log_message(self, *_):  # the tests read the server's own record instead
        pass

    def answer(self, status, body=None, data=None, headers=()):
        payload = data if data is not None else (json.dumps(body).encode() if body is not None else b"")
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream" if data is not None else "application/json")
        self.send_header("Content-Length", str(len(payload)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(payload)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        state = self.server_state
        url = urllib.parse.urlsplit(self.path)
        request = Request(self.command, url.path, urllib.parse.parse_qs(url.query))
        data = self.body()
        with state.lock:
            state.requests.append(request)
            failure = state.fail(request)
            if failure:
                status, message = failure
                self.answer(status, {"message": message})
                return
            self.route(state, request, data)

    do_GET = do_POST = do_PATCH = do_DELETE = handle_any

    def route(self, state, request, data):
        rest = f"/api/v3/repos/{state.repository}/"
        uploads = f"/api/uploads/repos/{state.repository}/releases/"
        path = request.path
        if path == "/api/graphql":
            self.graphql(state, json.loads(data or b"{}"))
        elif path.startswith(uploads) and request.method == "POST":
            release = state.find(int(path[len(uploads):].split("/")[0]))
            name = request.query.get("name", [""])[0]
            if release is None:
                self.answer(404, {"message": "Not Found"})
                return
            asset = state.new_asset(release, name, state.on_upload(name, data))
            self.answer(201, state.asset_json(asset))
        elif path.startswith(rest):
            self.rest(state, request, path[len(rest):], data)
        else:
            self.answer(404, {"message": "Not Found"})

    def rest(self, state, request, path, data):
        parts = path.split("/")
        method = request.method
        if parts[0] == "commits" and method == "GET":
            ref = urllib.parse.unquote("/".join(parts[1:]))
            commit = state.tags.get(ref)
            if commit is None:
                self.answer(422, {"message": f"No commit found for SHA: {ref}"})
            else:
                self.answer(200, {"sha": commit})
        elif path == "releases" and method == "GET":
            page = [state.release_json(release) for release in reversed(state.releases)]
            self.answer(200, page)
        elif path == "releases" and method == "POST":
            release = state.new_release(json.loads(data))
            state.after_create(state)
            self.answer(201, state.release_json(release))
        elif path == "releases/generate-notes" and method == "POST":
            fields = json.loads(data)
            self.answer(200, {"name": fields.get("tag_name", ""), "body": "The changes."})
        elif parts[:2] == ["releases", "assets"] and method == "GET" and len(parts) == 3:
            for release in state.releases:
                for asset in release["assets"]:
                    if str(asset["id"]) == parts[2]:
                        self.answer(200, data=asset["data"])
                        return
            self.answer(404, {"message": "Not Found"})
        elif parts[0] == "releases" and len(parts) == 2 and parts[1].isdigit():
            release = state.find(int(parts[1]))
            if release is None:
                self.answer(404, {"message": "Not Found"})
            elif method == "GET":
                self.answer(200, state.release_json(release))
            elif method == "PATCH":
                release.update(json.loads(data))
                self.answer(200, state.release_json(release))
            elif method == "DELETE":
                state.releases.remove(release)
                self.answer(204)
            else:
                self.answer(405, {"message": "Method Not Allowed"})
        else:
            self.answer(404, {"message": "Not Found"})

    def graphql(self, state, request):
        query = request.get("query", "")
        variables = request.get("variables", {})
        # gh names the variable as it likes (tagName in 2.23): it is the one given to qualifiedName.
        given = re.search(r"qualifiedName:\s*\$(\w+)", query)
        if "RepositoryFindRef" in query and given:
            name = variables.get(given.group(1), "")
            tag = name[len("refs/tags/"):] if name.startswith("refs/tags/") else name
            ref = {"id": f"REF_{tag}"} if tag in state.tags else None
            self.answer(200, {"data": {"repository": {"ref": ref}}})
        else:
            self.answer(200, {"errors": [{"message": f"this server plays no such query: {query[:80]}"}]})
