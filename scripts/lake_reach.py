"""What a read-check built against each libarrow can reach in an object store:
the URI schemes it opens, where its S3 file system lives, whether it reads
s3:// objects as their local copies, which endpoint variables it honours and
what a prefix gives. Each is measured against a real S3 server
(object_store.server.Server) holding a few files of the interop corpus.

    python3 -m scripts.lake_reach [--output FILE | --check] READ_CHECK...

A READ_CHECK is a read-check binary or a command that runs one as if it were
(scripts/debian-read-check.sh: the one built in Debian's chroot). The rows go
to docs/data/lake-reach.json (or FILE), in the order given, for `make docs`'s
lake-reach table of docs/lake.md. --check measures them again and holds each
against its committed row (the same release and source) instead: exit 1, a
line for each that differs; 77 where none of them has a row. Run from the
project's venv (boto3).
"""

from __future__ import annotations

import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from object_store.cli import Parser
from object_store.server import Server

BUCKET = "reach"
PREFIX = "corpus/"
CORPUS = pathlib.Path("interop/corpus")
# A file of a few writers, of several codecs and page shapes.
FILES = [
    "arrow-go/snappy.rle_dictionary.v2.small-pages.bloom-filter.parquet",
    "duckdb/brotli.default.v1.parquet",
    "parquet-java/gzip.default.v1.parquet",
]
# Names a listing leaves out.
HIDDEN = ["_SUCCESS", "duckdb/.part.crc"]
# What changes from one read of a file to the next, and the file's name.
UNSTEADY = ("file", "peak_rss_bytes", "seconds")
# Nothing answers here: an endpoint a variable must not win with.
DEAD = "http://127.0.0.1:1"
SECONDS = 30


def say(text):
    print(text, file=sys.stderr, flush=True)


def run(command, arguments, env=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("AWS_")}
    # No instance metadata to wait for where no credentials are given.
    environment["AWS_EC2_METADATA_DISABLED"] = "true"
    environment.update(env or {})
    return subprocess.run(
        [*command, *arguments],
        env=environment,
        capture_output=True,
        text=True,
        timeout=300,
    )


def jsonl(result):
    found = []
    for line in result.stdout.splitlines():
        try:
            found.append(json.loads(line))
        except ValueError:
            found.append({"outcome": "not JSON", "message": line})
    return found


def steady(found):
    return {k: v for k, v in found.items() if k not in UNSTEADY}


def first_line(text):
    return text.strip().splitlines()[0] if text.strip() else ""


class Store:
    """The server, the bucket and the local copies of its objects."""

    def __init__(self, server, local):
        self.server = server
        self.local = local
        self.keys = [PREFIX + name for name in FILES]
        client = server.client()
        client.create_bucket(Bucket=BUCKET)
        for key in self.keys:
            copy = local / key
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(CORPUS / key.removeprefix(PREFIX), copy)
            client.put_object(Bucket=BUCKET, Key=key, Body=copy.read_bytes())
        for name in HIDDEN:
            client.put_object(Bucket=BUCKET, Key=PREFIX + name, Body=b"")
        self.listed = sorted(self.keys)
        self.env = {k: v for k, v in server.env().items() if k != "AWS_ENDPOINT_URL"}

    def uri(self, key):
        return self.server.uri(BUCKET, key)


def reads(command, store, has_s3):
    """yes / crash / differs: the objects read over s3:// with --verify,
    held against their local copies; without S3, the objects fetched with
    boto3 and read from disk, held against them the same way."""
    local = jsonl(
        run(
            command,
            ["--verify", "--jsonl", *(str(store.local / k) for k in store.keys)],
        )
    )
    if has_s3:
        remote = jsonl(
            run(
                command,
                ["--seconds", str(SECONDS), "--verify", "--jsonl"]
                + [store.uri(k) for k in store.keys],
                store.env,
            )
        )
        how = "s3://"
    else:
        fetched = pathlib.Path(tempfile.mkdtemp(prefix="lake-reach-fetched-"))
        try:
            client = store.server.client()
            paths = []
            for index, key in enumerate(store.keys):
                path = fetched / f"{index}.parquet"
                client.download_file(BUCKET, key, str(path))
                paths.append(str(path))
            remote = jsonl(run(command, ["--verify", "--jsonl", *paths]))
        finally:
            shutil.rmtree(fetched, ignore_errors=True)
        how = "boto3"
    crashed = [f for f in remote if f.get("outcome") == "crash"]
    same = [steady(f) for f in remote] == [steady(f) for f in local]
    verdict = "crash" if crashed else "yes" if same else "differs"
    if not has_s3:
        verdict = "no: fetched with boto3" if same else "no: boto3's copies differ"
    return {
        "verdict": verdict,
        "through": how,
        "objects": len(store.keys),
        "same_as_local": sum(
            steady(r) == steady(c) for r, c in zip(remote, local, strict=False)
        ),
        "outcomes": sorted({f.get("outcome", "") for f in remote}),
        "message": first_line(crashed[0]["message"]) if crashed else "",
    }


def listing(command, store, uri, env):
    """The keys a prefix gives (by the names read-check reports), with the
    outcome of the line when the prefix itself fails."""
    result = run(
        command, ["--seconds", str(SECONDS), "--footer-only", "--jsonl", uri], env
    )
    found = jsonl(result)
    return found, result


def endpoints(command, store):
    """Which of AWS_ENDPOINT_URL and AWS_ENDPOINT_URL_S3 reach the server
    for a prefix whose URI names no endpoint, and which wins when both are
    set. The listing alone tells: a build that crashes in its reads still
    names the keys it listed."""
    uri = f"s3://{BUCKET}/{PREFIX}"
    expected = [f"s3://{BUCKET}/{key}" for key in store.listed]
    url = store.server.endpoint_url
    tried = {
        "AWS_ENDPOINT_URL": {"AWS_ENDPOINT_URL": url},
        "AWS_ENDPOINT_URL_S3": {"AWS_ENDPOINT_URL_S3": url},
        "_S3 over the other": {"AWS_ENDPOINT_URL": DEAD, "AWS_ENDPOINT_URL_S3": url},
        "the other over _S3": {"AWS_ENDPOINT_URL": url, "AWS_ENDPOINT_URL_S3": DEAD},
    }
    reached = {}
    said = {}
    for name, env in tried.items():
        found, _ = listing(command, store, uri, {**store.env, **env})
        reached[name] = [f.get("file") for f in found] == expected
        if not reached[name] and name.startswith("AWS_"):
            # Where the URI went instead: AWS's own endpoint, here unresolved.
            said[name] = first_line(found[0]["message"]) if found else ""
    honoured = [v for v in ("AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_S3") if reached[v]]
    if len(honoured) == 2:
        first = "_S3" if reached["_S3 over the other"] else "AWS_ENDPOINT_URL"
        cell = f"both ({first} first)"
    elif honoured:
        cell = f"{honoured[0]} only"
    else:
        cell = "neither"
    return {"cell": cell, "honoured": honoured, "reached": reached, "said": said}


def prefix(command, store, has_s3):
    uri = store.uri(PREFIX)
    found, result = listing(command, store, uri, store.env)
    names = [f.get("file") for f in found]
    expected = [store.uri(key) for key in store.listed]
    if names == expected:
        outcomes = sorted({f.get("outcome", "") for f in found})
        cell = f"{len(names)} keys in key order, `_`/`.` names left out"
        if outcomes != ["footer read"]:
            cell += f"; each read: {', '.join(outcomes)}"
    elif not has_s3 and len(found) <= 1:
        said = found[0] if found else {"outcome": "", "message": result.stderr}
        cell = f"one {said['outcome']} line: {first_line(said['message'])}"
    else:
        cell = f"differs: {len(names)} lines"
    return {"cell": cell, "keys": len(names)}


def measure(command, store):
    said = run(command, ["--library"])
    if said.returncode != 0:
        raise SystemExit(f"lake_reach: {' '.join(command)} --library: {said.stderr}")
    release, source = said.stdout.split()
    lines = run(command, ["--file-systems"])
    schemes = lines.stdout.splitlines()
    if lines.returncode != 0 or lines.stderr:
        schemes.append(f"(exit {lines.returncode}: {first_line(lines.stderr)})")
    s3 = next((line.split() for line in schemes if line.split()[:1] == ["s3"]), None)
    has_s3 = s3 is not None
    where = "none" if not has_s3 else s3[1] if len(s3) > 1 else "inside libarrow"
    say(f"lake_reach: {release} ({source}): s3 {where}")
    row = {
        "release": release,
        "source": source,
        "file_systems": schemes,
        "s3": where,
        "reads": reads(command, store, has_s3),
        "endpoints": endpoints(command, store) if has_s3 else {"cell": "(no S3)"},
        "prefix": prefix(command, store, has_s3),
    }
    say(
        f"  reads {row['reads']['verdict']}, endpoints {row['endpoints']['cell']},"
        f" prefix {row['prefix']['cell']}"
    )
    return row


def main(argv=None):
    # The server's command lines: --help, --version (the server's release),
    # one-line usage errors.
    parser = Parser("python3 -m scripts.lake_reach", __doc__.split("\n\n")[0])
    parser.add_argument(
        "--output", default="docs/data/lake-reach.json", help="the rows' JSON"
    )
    parser.add_argument(
        "--check",
        action="store_true",
        help="hold each against its committed row instead of writing them",
    )
    parser.add_argument(
        "read_check",
        nargs="+",
        metavar="READ_CHECK",
        help="a read-check, or a command that runs one",
    )
    options = parser.parse_args(argv)
    for given in options.read_check:
        if not shutil.which(given):
            parser.error(f"no such program: {given}")
    committed = None
    if options.check:
        committed = {
            (row["release"], row["source"]): row
            for row in json.loads(pathlib.Path(options.output).read_text())["rows"]
        }
    local = pathlib.Path(tempfile.mkdtemp(prefix="lake-reach-"))
    try:
        with Server() as server:
            store = Store(server, local)
            rows = [measure([given], store) for given in options.read_check]
    finally:
        shutil.rmtree(local, ignore_errors=True)
    if committed is not None:
        sys.exit(check(rows, committed, options.output))
    data = {
        "date": datetime.date.today().isoformat(),
        "files": FILES,
        "hidden": HIDDEN,
        "rows": rows,
    }
    pathlib.Path(options.output).write_text(json.dumps(data, indent=2) + "\n")
    say(f"lake_reach: {len(rows)} rows in {options.output}")


def check(rows, committed, path):
    """0 where every row measured is its committed one, 1 where one is not,
    77 where none of them was recorded."""
    differ = 0
    recorded = 0
    for row in rows:
        label = f"{row['release']} ({row['source']})"
        old = committed.get((row["release"], row["source"]))
        if old is None:
            print(f"lake_reach: {label}: no row in {path}, not checked")
            continue
        recorded += 1
        changed = [key for key in row if row[key] != old.get(key)]
        if changed:
            differ += 1
            for key in changed:
                print(
                    f"lake_reach: {label}: {key} is {row[key]}, "
                    f"{path} says {old.get(key)}"
                )
        else:
            print(f"lake_reach: {label}: as {path} says")
    return 1 if differ else 0 if recorded else 77


if __name__ == "__main__":
    main()
