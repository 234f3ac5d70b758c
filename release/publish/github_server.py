"""A local server that answers as GitHub's REST API does, for the parts that publishing uses,
so that publishing_test.py runs the real gh against it, and as strict as GitHub: a token is
asked for, and one that may only read sees no draft and writes nothing; releases are listed a
page at a time (`per_page`, `page`, a `Link` header), newest first, and may show late (`lag`);
a tag has one published release at most, and a release one asset of a name (422); an
upload's name loses the characters GitHub renames; a download is a 302 to another host;
publishing a release whose tag is gone makes the tag at its `target_commitish`; deleting a tag
turns its published releases into drafts; and, where releases are immutable, a published
one's assets stay as they are, and the tag of one deleted is taken by no release again.

It speaks TLS with a certificate made for it by openssl, on 127.0.0.1, as GitHub Enterprise
does at https://HOST/api/v3/, /api/uploads/ and /api/graphql, which is where gh sends
GH_HOST's calls (GraphQL only for the release by tag that `gh release download` asks). The
downloads' other host is 127.0.0.1 itself, which gh takes for another host than localhost.

The tests' faults are its hooks, each given the Request: `fail` may answer it with an error
(status, message[, headers]); `hang` may leave it without an answer; `lose` may carry it out and answer
502, as an answer lost on the way; `before` runs ahead of it (where someone else may act);
`on_upload(name, data)` may change what arrives, or return (data, state) for an upload that
never finishes; `after_create(server)` runs once a release is made.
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

# The head of the default branch, where GitHub makes a tag that a release names and that
# does not exist, when it is given no target.
MAIN_HEAD = "9" * 40
IMMUTABLE_TAG = "tag_name was used by an immutable release"


class Request:
    """A request as the hooks see it: its method, path without the query, and query."""

    def __init__(self, method, path, query):
        self.method = method
        self.path = path
        self.query = query

    def __repr__(self):
        return f"{self.method} {self.path}"


def upload_name(name):
    """The name under which GitHub keeps an upload: characters outside these become a full
    stop, as a ~, a + or a space do."""
    return re.sub(r"[^A-Za-z0-9._-]", ".", name)


def stamp():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that gave up on its answer (gh drops the slower of two lookups) is no fault.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)


class GitHubServer:
    """One repository, `owner/name`: its tags (name -> commit), releases and tokens."""

    def __init__(self, work, repository="owner/roster"):
        self.repository = repository
        self.tags = {}
        self.branches = {"main": MAIN_HEAD}
        self.tokens = {"test-token": "write"}  # token -> "write" or "read"
        self.releases = []
        self.requests = []
        self.next_id = 1
        self.burnt_tags = set()
        self.settings()
        self.lock = threading.RLock()
        self.stopping = threading.Event()
        self.certificate = make_certificate(work)
        handler = type("Handler", (Handler,), {"server_state": self})
        self.httpd = QuietServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*self.certificate)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.host = f"localhost:{self.port}"
        self.download_host = f"127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def environment(self, config_dir, token="test-token"):
        """What gh needs to take this server for GitHub: its host, a token, the certificate to
        trust, and a configuration of its own, with nothing of the user's."""
        return {"GH_HOST": self.host, "GH_REPO": self.repository, "GH_ENTERPRISE_TOKEN": token,
                "SSL_CERT_FILE": self.certificate[0], "GH_CONFIG_DIR": config_dir,
                "GH_NO_UPDATE_NOTIFIER": "1", "GH_PROMPT_DISABLED": "1", "NO_COLOR": "1"}

    def settings(self):
        """GitHub's own behaviour, with no fault of the tests'."""
        self.digests = True  # older GitHub Enterprise servers list no digest
        self.lag = 0.0  # seconds for which a new release or asset is missing from what is read
        self.immutable = False  # the repository's release immutability
        self.fail = lambda request: None
        self.hang = lambda request: False
        self.lose = lambda request: False
        self.before = lambda request: None
        self.on_upload = lambda name, data: data
        self.after_create = lambda server: None

    def reset(self):
        """No release and no request yet, and no fault: as a fresh repository."""
        with self.lock:
            self.releases.clear()
            self.requests.clear()
            self.burnt_tags.clear()
            self.next_id = 1
            self.settings()

    def add_release(self, tag, draft, files, prerelease=False, body="", published_at=None):
        """A release made before the run, with files [(name, bytes)], shown at once."""
        with self.lock:
            release = self.new_release({"tag_name": tag, "draft": draft, "prerelease": prerelease, "body": body,
                                        "target_commitish": self.tags.get(tag, "main")})
            release["created"] = 0.0
            if not draft:
                release["published_at"] = stamp()
            elif published_at:
                release["published_at"] = published_at
            for name, data in files:
                self.new_asset(release, name, data)["created"] = 0.0
            return release

    def delete_tag(self, tag):
        """As GitHub does when a tag is deleted: its published releases become drafts again."""
        with self.lock:
            self.tags.pop(tag, None)
            for release in self.releases:
                if release["tag_name"] == tag:
                    release["draft"] = True

    def published(self, tag):
        return [release for release in self.releases if release["tag_name"] == tag and not release["draft"]]

    def writes(self):
        return [str(request) for request in self.requests if request.method in ("POST", "PATCH", "DELETE")]

    # What the handler calls, under the lock.
    def new_release(self, fields):
        release = {"id": self.next_id, "tag_name": fields["tag_name"], "name": fields.get("name") or "",
                   "draft": bool(fields.get("draft")), "prerelease": bool(fields.get("prerelease")),
                   "target_commitish": fields.get("target_commitish") or "main",
                   "body": fields.get("body") or "", "published_at": None, "immutable": False,
                   "created": time.monotonic(), "assets": []}
        self.next_id += 1
        self.releases.append(release)
        return release

    def new_asset(self, release, name, data, state="uploaded"):
        asset = {"id": self.next_id, "name": upload_name(name), "label": "", "size": len(data), "state": state,
                 "content_type": "application/octet-stream", "data": data, "created": time.monotonic(),
                 "digest": "sha256:" + hashlib.sha256(data).hexdigest()}
        self.next_id += 1
        release["assets"].append(asset)
        return asset

    def shown(self, item):
        return time.monotonic() - item["created"] >= self.lag

    def release_json(self, release):
        base = f"https://{self.host}"
        shown = {key: value for key, value in release.items() if key not in ("assets", "created")}
        shown["url"] = f"{base}/api/v3/repos/{self.repository}/releases/{release['id']}"
        shown["html_url"] = f"{base}/{self.repository}/releases/tag/{release['tag_name']}"
        shown["upload_url"] = (f"{base}/api/uploads/repos/{self.repository}/releases/{release['id']}"
                               "/assets{?name,label}")
        shown["assets"] = [self.asset_json(asset) for asset in release["assets"] if self.shown(asset)]
        return shown

    def asset_json(self, asset):
        shown = {key: value for key, value in asset.items() if key not in ("data", "created")}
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

    def commit_of(self, ref):
        if ref in self.tags:
            return self.tags[ref]
        if ref in self.branches:
            return self.branches[ref]
        return ref if re.fullmatch(r"[0-9a-f]{40}", ref) else None


def make_certificate(work):
    """A self-signed certificate for localhost and 127.0.0.1: (certificate, key) paths."""
    certificate = os.path.join(work, "localhost.crt")
    key = os.path.join(work, "localhost.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True, timeout=60)
    return certificate, key


def invalid(code, field="tag_name", message=None):
    """GitHub's 422 for a field it will not take, as the handler's routes answer."""
    error = {"resource": "Release", "code": code, "field": field}
    if message:
        error["message"] = message
    return 422, {"message": "Validation Failed", "errors": [error]}, None, ()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in two writes: with Nagle's algorithm, each answer would wait for
    # the client's delayed acknowledgement.
    disable_nagle_algorithm = True
    server_state = None  # the GitHubServer, set on each server's own subclass

    def log_message(self, *_):  # the tests read the server's own record instead
        pass

    def send(self, status, body=None, data=None, headers=()):
        payload = data if data is not None else (json.dumps(body).encode() if body is not None else b"")
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream" if data is not None else "application/json")
        self.send_header("Content-Length", str(len(payload)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(payload)

    def body(self):
        """The request's body, whole: by its length, or chunk by chunk as gh sends a stream."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def access(self, state):
        """What the request's token may do: "write", "read", or None where it has none."""
        words = (self.headers.get("Authorization") or "").split()
        if len(words) == 2 and words[0].lower() in ("token", "bearer"):
            return state.tokens.get(words[1])
        return None

    def handle_any(self):
        state = self.server_state
        url = urllib.parse.urlsplit(self.path)
        request = Request(self.command, url.path, urllib.parse.parse_qs(url.query))
        data = self.body()
        with state.lock:
            state.requests.append(request)
            hang = state.hang(request)
        if hang:
            # No answer at all, until the test is over.
            state.stopping.wait(600)
            self.close_connection = True
            return
        with state.lock:
            state.before(request)
            failure = state.fail(request)
            if failure:
                status, message, *headers = failure
                self.send(status, {"message": message}, headers=headers[0] if headers else ())
                return
            status, body, payload, headers = self.route(state, request, data)
            lost = state.lose(request)
        if lost:
            self.send(502, {"message": "Bad Gateway"})
        else:
            self.send(status, body, payload, headers)

    do_GET = do_POST = do_PATCH = do_DELETE = handle_any

    def route(self, state, request, data):
        """(status, JSON body, bytes, headers) for the request."""
        if self.headers.get("Host") == state.download_host:
            # The other host of downloads, as GitHub's storage is: its URLs carry their own
            # right to the file. gh under GH_ENTERPRISE_TOKEN sends its token here too, which
            # GitHub's own host never sees, so it is not refused for it.
            match = re.fullmatch(r"/download/(\d+)", request.path)
            for release in state.releases:
                for asset in release["assets"]:
                    if match and str(asset["id"]) == match.group(1) and \
                            request.query.get("signature") == [f"signed-{asset['id']}"]:
                        return 200, None, asset["data"], ()
            return 403, {"message": "Request has expired or is not signed"}, None, ()
        access = self.access(state)
        if access is None:
            words = "Bad credentials" if self.headers.get("Authorization") else "Requires authentication"
            return 401, {"message": words}, None, ()
        if request.path == "/api/graphql" and request.method == "POST":
            return self.graphql(state, json.loads(data or b"{}"), access)
        api = "/api/v3/repos/"
        uploads = "/api/uploads/repos/"
        for prefix in (api, uploads):
            if request.path.startswith(prefix):
                owner_name = "/".join(request.path[len(prefix):].split("/")[:2])
                if owner_name != state.repository:
                    return 404, {"message": "Not Found"}, None, ()
                rest = request.path[len(prefix) + len(owner_name):].strip("/")
                if request.method != "GET" and access != "write":
                    return 403, {"message": "Resource not accessible by integration"}, None, ()
                if prefix == uploads:
                    return self.upload(state, request, rest, data, access)
                return self.rest(state, request, rest, data, access)
        return 404, {"message": "Not Found"}, None, ()

    def graphql(self, state, request, access):
        """The one query that gh's `release download` asks beside its REST call: a release by
        its tag, {databaseId, isDraft}; any other is answered with GraphQL's errors."""
        query = request.get("query", "")
        variables = request.get("variables", {})
        # gh names the variable as it likes: it is the one given to release(tagName: ...).
        given = re.search(r"release\(tagName:\s*\$(\w+)\)", query)
        if "RepositoryReleaseByTag" not in query or not given:
            return 200, {"errors": [{"message": f"this server plays no such query: {query[:80]}"}]}, None, ()
        if f"{variables.get('owner')}/{variables.get('name')}" != state.repository:
            return 200, {"data": {"repository": None},
                         "errors": [{"type": "NOT_FOUND", "message": "Could not resolve to a Repository"}]}, None, ()
        tag = variables.get(given.group(1), "")
        found = [release for release in state.releases if release["tag_name"] == tag
                 and self.visible(state, release, access)]
        found.sort(key=lambda release: release["draft"])
        shown = {"databaseId": found[0]["id"], "isDraft": found[0]["draft"]} if found else None
        return 200, {"data": {"repository": {"release": shown}}}, None, ()

    def visible(self, state, release, access):
        return release is not None and (access == "write" or not release["draft"])

    def upload(self, state, request, rest, data, access):
        match = re.fullmatch(r"releases/(\d+)/assets", rest)
        release = state.find(int(match.group(1))) if match else None
        if request.method != "POST" or not self.visible(state, release, access):
            return 404, {"message": "Not Found"}, None, ()
        name = request.query.get("name", [""])[0]
        if not name:
            return 422, {"message": "Validation Failed", "errors": [{"field": "name", "code": "missing"}]}, None, ()
        if release["immutable"]:
            return 422, {"message": "Cannot upload assets to an immutable release."}, None, ()
        if any(asset["name"] == upload_name(name) for asset in release["assets"]):
            return invalid("already_exists", "name")
        arrived = state.on_upload(name, data)
        data, upload_state = arrived if isinstance(arrived, tuple) else (arrived, "uploaded")
        asset = state.new_asset(release, name, data, upload_state)
        return 201, state.asset_json(asset), None, ()

    def rest(self, state, request, rest, data, access):
        parts = rest.split("/") if rest else []
        method = request.method
        if not parts and method == "GET":
            return 200, {"full_name": state.repository, "private": False,
                         "permissions": {"admin": False, "push": access == "write", "pull": True}}, None, ()
        if parts[:1] == ["commits"] and method == "GET" and len(parts) > 1:
            ref = urllib.parse.unquote("/".join(parts[1:]))
            commit = state.commit_of(ref)
            if commit is None:
                return 422, {"message": f"No commit found for SHA: {ref}"}, None, ()
            return 200, {"sha": commit}, None, ()
        if parts == ["releases"] and method == "GET":
            return self.listing(state, request, access)
        if parts == ["releases"] and method == "POST":
            return self.create(state, json.loads(data or b"{}"))
        if parts[:2] == ["releases", "tags"] and len(parts) == 3 and method == "GET":
            # As `gh release download TAG` finds a release: published ones alone.
            published = state.published(urllib.parse.unquote(parts[2]))
            if not published:
                return 404, {"message": "Not Found"}, None, ()
            return 200, state.release_json(published[0]), None, ()
        if parts[:2] == ["releases", "assets"] and len(parts) == 3 and parts[2].isdigit():
            return self.asset(state, int(parts[2]), method, access)
        if parts[:1] == ["releases"] and len(parts) == 2 and parts[1].isdigit():
            release = state.find(int(parts[1]))
            if not self.visible(state, release, access):
                return 404, {"message": "Not Found"}, None, ()
            if method == "GET":
                return 200, state.release_json(release), None, ()
            if method == "PATCH":
                return self.edit(state, release, json.loads(data or b"{}"))
            if method == "DELETE":
                state.releases.remove(release)
                if release["immutable"]:
                    state.burnt_tags.add(release["tag_name"])
                return 204, None, None, ()
        return 404, {"message": "Not Found"}, None, ()

    def listing(self, state, request, access):
        """A page of the releases, newest first, with GitHub's Link header to the others."""
        try:
            per_page = min(int(request.query.get("per_page", ["30"])[0]), 100)
            page = max(int(request.query.get("page", ["1"])[0]), 1)
        except ValueError:
            return 422, {"message": "Invalid page"}, None, ()
        shown = [release for release in reversed(state.releases)
                 if self.visible(state, release, access) and state.shown(release)]
        pages = max((len(shown) + per_page - 1) // per_page, 1)
        links = []
        base = f"https://{state.host}/api/v3/repos/{state.repository}/releases?per_page={per_page}"
        if page < pages:
            links += [f'<{base}&page={page + 1}>; rel="next"', f'<{base}&page={pages}>; rel="last"']
        if page > 1:
            links += [f'<{base}&page={page - 1}>; rel="prev"', f'<{base}&page=1>; rel="first"']
        body = [state.release_json(release) for release in shown[(page - 1) * per_page: page * per_page]]
        return 200, body, None, ((("Link", ", ".join(links)),) if links else ())

    def create(self, state, fields):
        tag = fields.get("tag_name")
        if not tag:
            return invalid("missing_field")
        if tag in state.burnt_tags:
            return invalid("custom", message=IMMUTABLE_TAG)
        if not fields.get("draft") and state.published(tag):
            return invalid("already_exists")
        if fields.get("generate_release_notes"):
            fields["body"] = ((fields.get("body") or "") + "\n\n## What's Changed\n\nThe changes.").strip()
        release = state.new_release(fields)
        if not release["draft"]:
            self.publish(state, release)
        state.after_create(state)
        return 201, state.release_json(release), None, ()

    def edit(self, state, release, fields):
        if release["immutable"] and "tag_name" in fields:
            return 422, {"message": "Cannot change the tag of an immutable release."}, None, ()
        if release["draft"] and fields.get("draft") is False:
            if any(other is not release for other in state.published(release["tag_name"])):
                return invalid("already_exists")
            if release["tag_name"] in state.burnt_tags:
                return invalid("custom", message=IMMUTABLE_TAG)
        was_draft = release["draft"]
        release.update({key: value for key, value in fields.items() if key in
                        ("tag_name", "name", "body", "draft", "prerelease", "target_commitish")})
        if was_draft and not release["draft"]:
            self.publish(state, release)
        return 200, state.release_json(release), None, ()

    def publish(self, state, release):
        """A release published: its tag made at its target if it has gone, as GitHub does."""
        if release["tag_name"] not in state.tags:
            state.tags[release["tag_name"]] = state.commit_of(release["target_commitish"]) or MAIN_HEAD
        if not release["published_at"]:
            release["published_at"] = stamp()
        release["immutable"] = state.immutable

    def asset(self, state, asset_id, method, access):
        for release in state.releases:
            for asset in release["assets"]:
                if asset["id"] != asset_id or not self.visible(state, release, access):
                    continue
                if method == "DELETE":
                    if release["immutable"]:
                        return 422, {"message": "Cannot delete assets of an immutable release."}, None, ()
                    release["assets"].remove(asset)
                    return 204, None, None, ()
                if method != "GET":
                    break
                if "application/octet-stream" in (self.headers.get("Accept") or ""):
                    where = f"https://{state.download_host}/download/{asset_id}?signature=signed-{asset_id}"
                    return 302, None, b"", (("Location", where),)
                return 200, state.asset_json(asset), None, ()
        return 404, {"message": "Not Found"}, None, ()
