"""The lake benchmark's own parts, without a server: the counting proxy
passes every request and response through unchanged (the Host header that
an S3 signature covers included) and counts them by kind and bytes; the
benchmark's usage errors are one line and exit 2; and the 10-million-file
projection of docs/cost.md is the arithmetic its caption says."""

import http.client
import http.server
import threading
import unittest

from bench.lake_proxy import CountingProxy
from report import lake_tables
from tests.usage import usage_error

# Programs that exist, so that the check of the cores is reached.
PROGRAMS = ["--read-check", "/bin/true", "--audit-python", "/bin/true"]
PROGRAMS += ["--peer-python", "/bin/true"]
BODY = b"PAR1" + bytes(range(256)) * 4 + b"PAR1"


class Upstream(http.server.BaseHTTPRequestHandler):
    """A stand-in for the store: a listing, objects with Range, a HEAD."""

    protocol_version = "HTTP/1.1"
    hosts = []

    def log_message(self, format, *args):  # noqa: A002
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):  # noqa: N802
        Upstream.hosts.append(self.headers["Host"])
        if self.path.startswith("/bucket?"):
            return self.reply(200, b"<ListBucketResult/>")
        if self.path != "/bucket/key":
            return self.reply(404, b"<Error>NoSuchKey</Error>")
        wanted = self.headers.get("Range")
        if wanted:
            first, last = map(int, wanted.removeprefix("bytes=").split("-"))
            return self.reply(
                206,
                BODY[first : last + 1],
                [("Content-Range", f"bytes {first}-{last}/{len(BODY)}")],
            )
        return self.reply(200, BODY)

    def do_HEAD(self):  # noqa: N802
        self.reply(200, BODY)


class Proxy(unittest.TestCase):
    def setUp(self):
        self.upstream = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Upstream)
        threading.Thread(target=self.upstream.serve_forever, daemon=True).start()
        self.addCleanup(self.upstream.server_close)
        self.addCleanup(self.upstream.shutdown)
        Upstream.hosts.clear()

    def test_passes_through_and_counts(self):
        target = f"127.0.0.1:{self.upstream.server_address[1]}"
        with CountingProxy(target) as proxy:
            host, port = proxy.endpoint.split(":")
            connection = http.client.HTTPConnection(host, int(port))
            self.addCleanup(connection.close)
            seen = []
            for method, path, headers in [
                ("GET", "/bucket?list-type=2&prefix=", {}),
                ("HEAD", "/bucket/key", {}),
                ("GET", "/bucket/key", {"Range": "bytes=1020-1031"}),
                ("GET", "/bucket/key", {}),
                ("GET", "/bucket/missing", {}),
            ]:
                connection.request(
                    method, path, headers={"Host": "signed:1", **headers}
                )
                response = connection.getresponse()
                seen.append((response.status, response.read(), response.headers))
            counts = proxy.take()
            again = proxy.take()
        self.assertEqual([s for s, _, _ in seen], [200, 200, 206, 200, 404])
        self.assertEqual(seen[1][2]["Content-Length"], str(len(BODY)))
        self.assertEqual(seen[1][1], b"")
        self.assertEqual(seen[2][1], BODY[1020:1032])
        self.assertEqual(seen[2][2]["Content-Range"], f"bytes 1020-1031/{len(BODY)}")
        self.assertEqual(seen[3][1], BODY)
        # What the client signed reaches the store unchanged.
        self.assertEqual(set(Upstream.hosts), {"signed:1"})
        self.assertEqual(counts["requests"], 5)
        self.assertEqual(
            counts["by_kind"], {"GET": 2, "HEAD": 1, "list": 1, "ranged GET": 1}
        )
        bodies = sum(len(b) for _, b, _ in seen)
        self.assertEqual(counts["body_bytes_received"], bodies)
        self.assertGreater(counts["bytes_received"], bodies)
        self.assertGreater(counts["bytes_sent"], 5 * len("GET /bucket/key HTTP/1.1"))
        self.assertEqual(again["requests"], 0)


class Usage(unittest.TestCase):
    def test_errors_are_one_line(self):
        for args, says in [
            (["--workers", "1,x"], "--workers 1,x: not a list of numbers"),
            (["--workers", "0"], "--workers: each count must be at least 1"),
            (["--runs", "0"], "--runs 0: it must be at least 1"),
            (["--sample", "500", "--generated", "300"], "--sample 500: more than"),
            (["--cores", "3-x"], "--cores: '3-x' is not a list of cores"),
            (["--cores", "0-3", *PROGRAMS], "--cores: 4 cores, and 7 are needed"),
            (
                ["--read-check", "no/such/read-check"],
                "no/such/read-check: no such program",
            ),
            (["--no-such-option"], "unrecognized arguments"),
        ]:
            with self.subTest(args=args):
                line = usage_error(self, "bench.lake_cost", args)
                self.assertTrue(line.startswith("python3 -m bench.lake_cost: "), line)
                self.assertIn(says, line)


class Projection(unittest.TestCase):
    def test_ten_million_files(self):
        # 4 workers took 110 s for 40,000 objects and 10 s for one: 10 ms of
        # core time a file.
        data = {
            "audit": [
                {"mode": "verify", "workers": 4, "seconds": 110.0, "objects": 40_000}
            ],
            "engine_start": [{"workers": 4, "one_object_audit_seconds": 10.0}],
            "bucket": {"objects": 40_000, "bytes": 400_000_000},
        }
        table = lake_tables.projection(data)[0]
        self.assertEqual(table.rows[0][1], "10.0 ms")
        # 10 s + 10^7 × 0.01 s over 3, 63 and 511 worker cores.
        self.assertEqual(table.rows[0][2], "9.3 h; 37.0 core-h")
        self.assertEqual(table.rows[0][3], "26.6 min; 28.4 core-h")
        self.assertEqual(table.rows[0][4], "3.4 min; 29.3 core-h")


if __name__ == "__main__":
    unittest.main()
