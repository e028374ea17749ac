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
import json
import os
import pathlib
import subprocess
import sys
import tempfile

from bench.lake_proxy import CountingProxy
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


def requests_of(counted) -> dict[str, int]:
    """The proxy's counts as this table gives them: a ranged GET is a GET."""
    kinds = counted["by_kind"]
    return {
        "HEAD": kinds.get("HEAD", 0),
        "LIST": kinds.get("list", 0),
        "GET": kinds.get("GET", 0) + kinds.get("ranged GET", 0),
    }


def measure(read_check: str, proxy: CountingProxy, env, name, size, uri, mode):
    proxy.take()  # counting anew, from this run on
    result = subprocess.run(
        [read_check, mode, "--jsonl", uri], env=env, capture_output=True, text=True
    )
    outcomes = collections.Counter(
        json.loads(line)["outcome"] for line in result.stdout.splitlines()
    )
    counted = proxy.take()
    answered = counted["body_bytes_received"]
    requests = ", ".join(
        f"{count} {kind}" for kind, count in requests_of(counted).items() if count
    )
    print(f"{name} {mode}: {requests}", file=sys.stderr, flush=True)
    return (
        f"| {name} | {size:,} | `{mode}` | {', '.join(outcomes)} | {requests} "
        f"| {answered:,} | {answered / size:.2f} |"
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
        env = {**os.environ, **server.env()}
        rows = [
            "| file | bytes | mode | outcome | requests | bytes answered | "
            "of the file |",
            "|---|---|---|---|---|---|---|",
        ]
        total = sum(path.stat().st_size for path in files)
        cases = [(path.name, path.stat().st_size, "f/" + path.name) for path in files]
        cases.append((f"prefix f/ ({len(files)} files)", total, "f/"))
        with CountingProxy(server.endpoint) as proxy:
            for name, size, key in cases:
                # read-check reaches the server through the proxy.
                uri = server.uri(BUCKET, key).replace(server.endpoint, proxy.endpoint)
                for mode in ("--verify", "--footer-only"):
                    rows.append(
                        measure(arguments.read_check, proxy, env, name, size, uri, mode)
                    )
    print("\n".join(rows))


if __name__ == "__main__":
    main()
