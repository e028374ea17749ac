"""What read-check asks of an object store: the requests (by kind) and the
bytes of their answers for each file, read by its URI with --verify and with
--footer-only, and for a whole prefix of them, through a counting proxy
between read-check and a SeaweedFS S3 server on loopback (object_store).

    python3 -m bench.s3_requests [--read-check build/release/read-check]

Prints a Markdown table; the files are a few of the interop corpus, the
example file and a generated file of about 1 MB (written with pyarrow).
"""

import argparse
import collections
import http.client
import http.server
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading

from object_store.server import Server

FILES = [
    "interop/corpus/parquet-java/gzip.default.v1.parquet",
    "interop/corpus/duckdb/brotli.default.v1.parquet",
    "interop/corpus/arrow-go/snappy.rle_dictionary.v2.small-pages.bloom-filter.parquet",
    "interop/corpus/chdb/snappy.default.v1.row-groups.parquet",
    "parquet_cpp_example.parquet",
]
BUCKET = "measure"


def generated(folder: pathlib.Path) -> pathlib.Path:
    """About 1 MB: 60,000 rows in three row groups, with a page index."""
    import pyarrow as pa
    import pyarrow.parquet as pq

    rows = 60000
    table = pa.table(
        {
            "id": pa.array(range(rows), pa.int64()),
            "x": pa.array([i * 0.5 for i in range(rows)]),
            "s": pa.array([f"value-{i * 7919 % 100003:08d}" for i in range(rows)]),
        }
    )
    path = folder / "generated-1mb.parquet"
    pq.write_table(table, path, row_group_size=20000, write_page_index=True)
    return path


class Counting:
    """An HTTP proxy to `upstream` that counts requests and answer bytes."""

    def __init__(self, upstream: str):
        self.counts = collections.Counter()
        lock = threading.Lock()
        host, port = upstream.split(":")
        counts = self.counts

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                upstream = http.client.HTTPConnection(host, int(port))
                # The Host header stays the proxy's: the one the client signed.
                upstream.request(
                    self.command, self.path, body=body, headers=dict(self.headers)
                )
                answer = upstream.getresponse()
                data = answer.read()
                listing = self.command == "GET" and "list-type" in self.path
                with lock:
                    counts["LIST" if listing else self.command] += 1
                    counts["bytes"] += len(data)
                self.send_response(answer.status)
                for name, value in answer.getheaders():
                    if name.lower() not in ("transfer-encoding", "connection"):
                        self.send_header(name, value)
                if answer.getheader("Content-Length") is None:
                    self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_HEAD = do_PUT = do_POST = forward

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.endpoint = f"127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def uri(self, key: str) -> str:
        return (
            f"s3://{BUCKET}/{key}?endpoint_override={self.endpoint}"
            "&scheme=http&region=us-east-1"
        )


def measure(read_check: str, counting: Counting, env, name, size, uri, mode):
    counting.counts.clear()
    result = subprocess.run(
        [read_check, mode, "--jsonl", uri], env=env, capture_output=True, text=True
    )
    outcomes = collections.Counter(
        json.loads(line)["outcome"] for line in result.stdout.splitlines()
    )
    counts = counting.counts
    requests = ", ".join(
        f"{counts[kind]} {kind}" for kind in ("HEAD", "LIST", "GET") if counts[kind]
    )
    print(f"{name} {mode}: {requests}", file=sys.stderr, flush=True)
    return (
        f"| {name} | {size:,} | `{mode}` | {', '.join(outcomes)} | {requests} "
        f"| {counts['bytes']:,} | {counts['bytes'] / size:.2f} |"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--read-check", default="build/release/read-check")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder, Server() as server:
        files = [pathlib.Path(f) for f in FILES] + [generated(pathlib.Path(folder))]
        client = server.client()
        client.create_bucket(Bucket=BUCKET)
        for path in files:
            client.put_object(
                Bucket=BUCKET, Key="f/" + path.name, Body=path.read_bytes()
            )
        counting = Counting(server.endpoint)
        env = {**os.environ, **server.env()}
        rows = [
            "| file | bytes | mode | outcome | requests | bytes answered | "
            "of the file |",
            "|---|---|---|---|---|---|---|",
        ]
        total = sum(path.stat().st_size for path in files)
        cases = [(path.name, path.stat().st_size, "f/" + path.name) for path in files]
        cases.append((f"prefix f/ ({len(files)} files)", total, "f/"))
        for name, size, key in cases:
            for mode in ("--verify", "--footer-only"):
                rows.append(
                    measure(
                        arguments.read_check,
                        counting,
                        env,
                        name,
                        size,
                        counting.uri(key),
                        mode,
                    )
                )
        counting.server.shutdown()
    print("\n".join(rows))


if __name__ == "__main__":
    main()
