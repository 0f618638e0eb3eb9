"""The loopback site a test serves inside its namespace: registered pages, a log of requests, the /report endpoint."""

import http.server
import json
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

from .waiting import HarnessTimeout

REPORT_PREFIX = "/report/"


@dataclass
class Request:
    """One request as the site received it."""

    method: str
    scheme: str
    port: int
    host: str  # Host header, lower-cased, without the port
    path: str  # without the query
    query: str
    headers: list  # [(name, value)] in the order received
    body: bytes
    time: float = field(default_factory=time.monotonic)

    def header(self, name):
        """The first header of that name (case-insensitive), or None."""
        name = name.lower()
        return next((v for k, v in self.headers if k.lower() == name), None)

    @property
    def user_agent(self):
        return self.header("User-Agent")

    @property
    def origin(self):
        return self.header("Origin")

    @property
    def url(self):
        default = 443 if self.scheme == "https" else 80
        port = "" if self.port == default else f":{self.port}"
        return f"{self.scheme}://{self.host}{port}{self.path}{'?' + self.query if self.query else ''}"


@dataclass
class Response:
    """What a registered page answers. `body` may be str (encoded as UTF-8) or bytes."""

    body: object = b""
    content_type: str = "text/html; charset=utf-8"
    status: int = 200
    headers: dict = field(default_factory=dict)


class Site:
    """HTTPS (and plain HTTP) servers on 0.0.0.0 inside the namespace, threads of the test process.

    Pages are looked up by (host, path), then by path for any host; unknown paths answer 404. Every
    request is logged. POST /report/NAME on any host and port stores the JSON body under NAME, with CORS
    headers permissive enough for any page origin, preflight included.
    """

    def __init__(self, namespace, authority, https_ports=(443, 8443), http_ports=(80, 8080), log_path=None):
        self._namespace = namespace
        self._authority = authority
        self._https_ports = tuple(https_ports)
        self._http_ports = tuple(http_ports)
        self._log_path = log_path
        self._lock = threading.Condition()
        self._routes = {}
        self._requests = []
        self._reports = {}
        self._consumed = {}
        self._tls_failures = []
        self._servers = []
        self._threads = []

    # --- set-up and tear-down

    def start(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self._authority.server_cert, self._authority.server_key)
        context.set_alpn_protocols(["http/1.1"])
        for scheme, ports in (("https", self._https_ports), ("http", self._http_ports)):
            for port in ports:
                sock = self._namespace.listening_socket(port)
                server = _Server(sock, self, scheme, port, context if scheme == "https" else None)
                thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02},
                                          name=f"site-{scheme}-{port}", daemon=True)
                thread.start()
                self._servers.append(server)
                self._threads.append(thread)

    def stop(self):
        # shutdown() waits for the server's next poll: ask every server at once, not one after another.
        stoppers = [threading.Thread(target=server.shutdown) for server in self._servers]
        for stopper in stoppers:
            stopper.start()
        for stopper in stoppers:
            stopper.join()
        for server in self._servers:
            server.close_connections()
            server.server_close()
        for thread in self._threads:
            thread.join(2)
        self._servers.clear()
        self._threads.clear()

    # --- what the site serves

    def page(self, path, body, content_type="text/html; charset=utf-8", status=200, headers=None, host=None):
        """Serves `body` at `path` (on `host` only, when given)."""
        response = Response(body, content_type, status, dict(headers or {}))
        self.route(path, lambda request: response, host)

    def route(self, path, handler, host=None):
        """Serves `path` with handler(Request) -> Response, called on a server thread."""
        with self._lock:
            self._routes[(host.lower() if host else None, path)] = handler

    def remove(self, path, host=None):
        with self._lock:
            self._routes.pop((host.lower() if host else None, path), None)

    @staticmethod
    def report_script(report_origin="https://vildra.test"):
        """JavaScript defining `vildraReport(name, value)`, which posts value as JSON to the /report
        endpoint and returns the fetch's promise; a plain text body needs no CORS preflight."""
        return ("function vildraReport(name, value) {"
                f" return fetch({json.dumps(report_origin)} + '/report/' + encodeURIComponent(name),"
                " {method: 'POST', body: JSON.stringify(value === undefined ? null : value)}); }")

    # --- what the test reads

    def requests(self, path=None, host=None):
        """Every request received so far (with that path, on that host, when given), oldest first."""
        with self._lock:
            return [r for r in self._requests
                    if (path is None or r.path == path) and (host is None or r.host == host.lower())]

    def wait_for_request(self, path, timeout, host=None):
        """Waits for the first request to `path` (on `host`) and returns it."""
        with self._lock:
            if not self._lock.wait_for(lambda: self._first(path, host), timeout):
                raise HarnessTimeout(f"timed out after {timeout:g} s waiting for a request to "
                                     f"{host or '*'}{path}; received: {self.describe_requests()}")
            return self._first(path, host)

    def _first(self, path, host):
        return next((r for r in self._requests
                     if r.path == path and (host is None or r.host == host.lower())), None)

    def reports(self, name):
        """Every value reported under `name`, oldest first."""
        with self._lock:
            return list(self._reports.get(name, []))

    def wait_for_report(self, name, timeout):
        """Returns the oldest report under `name` that no earlier wait_for_report returned, waiting up to
        `timeout` seconds for one (so a second run of the same page is waited for by a second call)."""
        with self._lock:
            def ready():
                return len(self._reports.get(name, [])) > self._consumed.get(name, 0)
            if not self._lock.wait_for(ready, timeout):
                raise HarnessTimeout(
                    f"timed out after {timeout:g} s waiting for report {name!r}; reports so far: "
                    f"{ {k: len(v) for k, v in self._reports.items()} }; requests: {self.describe_requests()}")
            index = self._consumed.get(name, 0)
            self._consumed[name] = index + 1
            return self._reports[name][index]

    @property
    def tls_failures(self):
        """(port, client address, error text) of every TLS handshake that failed, e.g. a client that
        rejected the certificate."""
        with self._lock:
            return list(self._tls_failures)

    def describe_requests(self):
        """The last requests, one 'METHOD URL' each, for messages."""
        return ", ".join(f"{r.method} {r.url}" for r in self._requests[-15:]) or "none"

    # --- server side

    def _serve(self, request):
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()
            handler = self._routes.get((request.host, request.path)) or self._routes.get((None, request.path))
        self._log(f"{request.method} {request.url} UA={request.user_agent!r}")
        if request.path.startswith(REPORT_PREFIX) and handler is None:
            return self._report(request)
        if handler is None:
            return Response("not found\n", "text/plain; charset=utf-8", 404)
        return handler(request)

    def _report(self, request):
        headers = {
            "Access-Control-Allow-Origin": request.origin or "*",
            "Access-Control-Allow-Methods": "POST, OPTIONS",
            "Access-Control-Allow-Headers": request.header("Access-Control-Request-Headers") or "*",
            "Access-Control-Max-Age": "600",
            "Vary": "Origin",
        }
        if request.method == "OPTIONS":
            return Response(b"", "text/plain", 204, headers)
        if request.method != "POST":
            return Response("report with POST\n", "text/plain; charset=utf-8", 405, headers)
        name = urllib.parse.unquote(request.path[len(REPORT_PREFIX):])
        text = request.body.decode(errors="replace")
        try:
            value = json.loads(text) if text.strip() else None
        except json.JSONDecodeError:
            value = text  # a page that posts plain text gets its text back
        with self._lock:
            self._reports.setdefault(name, []).append(value)
            self._lock.notify_all()
        self._log(f"report {name} = {text[:500]}")
        return Response(b"", "text/plain", 204, headers)

    def _tls_failed(self, port, address, error):
        with self._lock:
            self._tls_failures.append((port, address, str(error)))
        self._log(f"TLS handshake on {port} from {address} failed: {error}")

    def _log(self, line):
        if self._log_path:
            with open(self._log_path, "a") as f:
                f.write(f"{time.strftime('%H:%M:%S')} {line}\n")


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False

    def __init__(self, sock, site, scheme, port, tls_context):
        super().__init__(("0.0.0.0", port), _Handler, bind_and_activate=False)
        self.socket.close()
        self.socket = sock
        self.server_name, self.server_port = "vildra.test", port
        self.site, self.scheme, self.port, self.tls_context = site, scheme, port, tls_context
        self._connections = set()
        self._connections_lock = threading.Lock()

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a stalled client blocks nobody.
        request.settimeout(15)
        connection = request
        if self.tls_context is not None:
            try:
                connection = self.tls_context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as error:
                self.site._tls_failed(self.port, client_address, error)
                return
        with self._connections_lock:
            self._connections.add(connection)
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except (OSError, ssl.SSLError):
            pass  # the client went away
        finally:
            with self._connections_lock:
                self._connections.discard(connection)
            connection.close()

    def close_connections(self):
        """Unblocks handler threads waiting on kept-alive connections."""
        import socket
        with self._connections_lock:
            for connection in list(self._connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 15

    def log_message(self, format, *args):
        pass  # the site keeps its own log

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _handle(self):
        server = self.server
        split = urllib.parse.urlsplit(self.path)
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host[:host.find("]") + 1]
        elif ":" in host:
            host = host.rsplit(":", 1)[0]
        request = Request(self.command, server.scheme, server.port, host, split.path or "/", split.query,
                          list(self.headers.items()), self._read_body())
        try:
            response = server.site._serve(request)
        except Exception as error:  # a test's handler failed: show it to the page as a 500
            response = Response(f"handler failed: {error!r}\n", "text/plain; charset=utf-8", 500)
        body = response.body.encode() if isinstance(response.body, str) else bytes(response.body)
        self.send_response(response.status)
        names = {k.lower() for k in response.headers}
        if "content-type" not in names and response.content_type:
            self.send_header("Content-Type", response.content_type)
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")  # every load reaches the log, run after run
        for name, value in response.headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and response.status not in (204, 304):
            self.wfile.write(body)

    do_GET = do_POST = do_HEAD = do_OPTIONS = do_PUT = do_DELETE = do_PATCH = _handle
