"""A counting HTTP proxy for an S3 server on this machine: every request a
client sends it is passed on unchanged (the Host header included, so that
the client's SigV4 signature still holds) and answered with the server's
response, while it counts the requests by kind and the bytes each way.

    with CountingProxy("127.0.0.1:8333") as proxy:
        run(..., endpoint=proxy.endpoint)
        counts = proxy.take()      # and start counting anew

It serves counting, not timing: it is Python, one thread a connection.
"""

import collections
import http.client
import http.server
import threading

# Headers that belong to one hop, which the proxy sets itself.
HOP = {"connection", "keep-alive", "transfer-encoding", "proxy-connection"}


def kind(method, target, ranged):
    """What a request asks of S3: a listing (a GET of a bucket), a read of
    part of an object (a Range GET), a GET of a whole object, a HEAD, or
    another method."""
    parts = [p for p in target.partition("?")[0].split("/") if p]
    if method == "GET" and len(parts) <= 1:
        return "list"
    if method == "GET":
        return "ranged GET" if ranged else "GET"
    return method


class Counts:
    """Requests by kind and bytes each way, under a lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.clear()

    def clear(self):
        self.requests = collections.Counter()
        self.bytes_sent = 0  # by the client: request lines, headers, bodies
        self.bytes_received = 0  # by the client: status lines, headers, bodies
        self.body_bytes_received = 0  # the response bodies alone

    def add(self, what, sent, received, body):
        with self.lock:
            self.requests[what] += 1
            self.bytes_sent += sent
            self.bytes_received += received
            self.body_bytes_received += body

    def take(self):
        with self.lock:
            taken = {
                "requests": sum(self.requests.values()),
                "by_kind": dict(sorted(self.requests.items())),
                "bytes_sent": self.bytes_sent,
                "bytes_received": self.bytes_received,
                "body_bytes_received": self.body_bytes_received,
            }
            self.clear()
            return taken


def header_bytes(first_line, headers):
    return len(first_line) + 2 + sum(len(k) + len(v) + 4 for k, v in headers) + 2


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as S3 clients expect
    # Headers and body go out in two writes: without this, Nagle's algorithm
    # and the client's delayed ACK hold each response back 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass  # the client's own errors say what went wrong

    def upstream(self):
        if getattr(self, "connection_up", None) is None:
            host, port = self.server.target
            self.connection_up = http.client.HTTPConnection(host, port, timeout=300)
        return self.connection_up

    def relay(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = [(k, v) for k, v in self.headers.items() if k.lower() not in HOP]
        sent = header_bytes(self.requestline, headers) + len(body)
        try:
            connection = self.upstream()
            connection.putrequest(
                self.command, self.path, skip_host=True, skip_accept_encoding=True
            )
            for k, v in headers:
                connection.putheader(k, v)
            connection.endheaders(body or None)
            response = connection.getresponse()
            data = response.read()
        except (OSError, http.client.HTTPException) as error:
            self.connection_up = None
            self.send_error(502, f"upstream: {error}")
            return
        out = [(k, v) for k, v in response.getheaders() if k.lower() not in HOP]
        if self.command != "HEAD":
            out = [(k, v) for k, v in out if k.lower() != "content-length"]
            out.append(("Content-Length", str(len(data))))
        # Counted before the reply goes out: a client that has its reply
        # may take the counts at once.
        status_line = f"HTTP/1.1 {response.status} {response.reason}"
        self.server.counts.add(
            kind(self.command, self.path, "Range" in self.headers),
            sent,
            header_bytes(status_line, out) + len(data),
            len(data),
        )
        self.send_response_only(response.status, response.reason)
        for k, v in out:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_HEAD = do_PUT = do_POST = do_DELETE = relay


class CountingProxy:
    """The proxy on a free port of 127.0.0.1, in a thread of its own, in
    front of target ("HOST:PORT")."""

    def __init__(self, target):
        host, _, port = target.rpartition(":")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.target = (host, int(port))
        self.server.counts = Counts()
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    @property
    def endpoint(self):
        return f"127.0.0.1:{self.server.server_address[1]}"

    def take(self):
        """What was counted since the last take, and counting anew."""
        return self.server.counts.take()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
