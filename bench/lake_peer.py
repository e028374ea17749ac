"""The peer of the lake audit's census: DuckDB's parquet_metadata() over the
same objects, read through an fsspec S3 file system (s3fs) registered with
DuckDB, since DuckDB's own httpfs extension is fetched from DuckDB's site
at run time, which this machine does not reach. It runs in the benchmark's
peer venv (duckdb at the tests' pin, s3fs and fsspec at
bench/lake-peer-requirements.txt's), started by bench/lake_cost.py:

    python -m bench.lake_peer --endpoint-url URL --keys FILE --threads N
                              [--one-query] --output FILE

--keys holds one s3://BUCKET/KEY a line. By default each object is a query
of its own, on N threads, so that a damaged object is one failed result as
in the audit; --one-query reads all of them in one parquet_metadata() call
on N DuckDB threads (which fails whole on the first damaged object: give it
readable objects only). Credentials and region come from the AWS_*
environment variables. Writes seconds, objects read and failed, and the
census totals (row groups, rows, column chunks) as JSON.
"""

import concurrent.futures
import json
import os
import pathlib
import sys
import time

from scripts.lib.usage import Parser

# One scan of the footers: a row per column chunk, summed up here.
QUERY = (
    "SELECT file_name, row_group_id, row_group_num_rows, "
    "stats_min_value IS NOT NULL OR stats_null_count IS NOT NULL "
    "FROM parquet_metadata({})"
)


def connect(endpoint_url, threads):
    import duckdb
    import s3fs

    # A fresh file system each run: s3fs keeps instances and listings.
    fs = s3fs.S3FileSystem(
        key=os.environ.get("AWS_ACCESS_KEY_ID"),
        secret=os.environ.get("AWS_SECRET_ACCESS_KEY"),
        endpoint_url=endpoint_url,
        client_kwargs={"region_name": os.environ.get("AWS_REGION", "us-east-1")},
        skip_instance_cache=True,
        use_listings_cache=False,
    )
    connection = duckdb.connect()
    # Never reach for an extension on the network: s3:// goes to s3fs.
    connection.execute("SET autoinstall_known_extensions = false")
    connection.execute("SET autoload_known_extensions = false")
    connection.execute(f"SET threads = {threads}")
    connection.register_filesystem(fs)
    return connection, duckdb.Error


def census(cursor, uris):
    """Row groups, rows, column chunks and chunks with statistics of each
    object, from its footer alone."""
    listed = "[" + ", ".join("'" + u.replace("'", "''") + "'" for u in uris) + "]"
    found = {}
    for name, group, rows, stats in cursor.execute(QUERY.format(listed)).fetchall():
        f = found.setdefault(name, {"groups": {}, "chunks": 0, "statistics": 0})
        f["groups"][group] = rows
        f["chunks"] += 1
        f["statistics"] += bool(stats)
    return {
        name: {
            "row_groups": len(f["groups"]),
            "rows": sum(f["groups"].values()),
            "chunks": f["chunks"],
            "statistics": f["statistics"],
        }
        for name, f in found.items()
    }


def main(argv=None):
    parser = Parser(
        prog="python -m bench.lake_peer",
        description=__doc__.split("\n\n")[0].replace("\n", " "),
    )
    parser.add_argument("--version", action="version", version="%(prog)s 1.0")
    parser.add_argument("--endpoint-url", required=True)
    parser.add_argument("--keys", required=True, type=pathlib.Path)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--one-query", action="store_true")
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    if args.threads < 1:
        parser.error(f"--threads {args.threads}: it must be at least 1")
    try:
        uris = [u for u in args.keys.read_text().splitlines() if u.strip()]
    except OSError as error:
        parser.error(f"--keys {args.keys}: {error.strerror}")

    start = time.perf_counter()
    connection, duckdb_error = connect(args.endpoint_url, args.threads)
    connected = time.perf_counter() - start
    found, failed = {}, {}
    if args.one_query:
        found = census(connection, uris)
    else:

        def one(uri):
            cursor = connection.cursor()
            try:
                # One object a query: keyed by the URI as given.
                found = list(census(cursor, [uri]).values())
                return uri, ({uri: found[0]} if found else {}), None
            except duckdb_error as error:
                return uri, {}, str(error).splitlines()[0]
            finally:
                cursor.close()

        with concurrent.futures.ThreadPoolExecutor(args.threads) as pool:
            for uri, result, error in pool.map(one, uris):
                if error:
                    failed[uri] = error
                found.update(result)
    seconds = time.perf_counter() - start
    summary = {
        "objects": len(uris),
        "read": len(found),
        "failed": len(failed),
        "threads": args.threads,
        "one_query": args.one_query,
        "seconds": round(seconds, 3),
        "connect_seconds": round(connected, 3),
        "row_groups": sum(f["row_groups"] for f in found.values()),
        "rows": sum(f["rows"] for f in found.values()),
        "chunks": sum(f["chunks"] for f in found.values()),
        "chunks_with_statistics": sum(f["statistics"] for f in found.values()),
        "first_failures": dict(list(failed.items())[:5]),
        "read_uris": sorted(found),
    }
    args.output.write_text(json.dumps(summary, indent=1) + "\n")
    print(
        f"lake_peer: {summary['read']} of {len(uris)} objects in {seconds:.2f} s",
        flush=True,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
