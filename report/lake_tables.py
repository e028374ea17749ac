"""The tables of what auditing a lake costs (docs/cost.md), from the run of
bench/lake_cost.py committed as docs/data/lake-cost.json. One table name,
`lake-cost`, whose argument chooses the table: audit, start, process,
requests, peer or projection.
"""

from report.tables import Block, Table, TableError, load, need, number

PATH = "docs/data/lake-cost.json"
PROJECTED_FILES = 10_000_000
PROJECTED_CORES = (4, 64, 512)


def seconds(s):
    if s >= 3600:
        return f"{s / 3600:.1f} h"
    if s >= 60:
        return f"{s / 60:.1f} min"
    return f"{s:.1f} s" if s >= 1 else f"{s * 1000:.0f} ms"


def kb(n):
    return f"{n / 1000:.1f} KB"


def caption(data):
    return (
        f"{data['machine']}, {data['cores']} cores shared with other work "
        f"(load {data['load']} at the end), {data['date']}; libparquet "
        f"{data['library']}"
        + (f", commit {data['commit']}" if data.get("commit") else "")
        + f"; the server on cores {data['server_cores']}, each "
        "measured command under `taskset -c` on the cores its row names "
        "(one a worker and one for the driver). Bucket: "
        f"{number(data['bucket']['objects'])} objects, "
        f"{data['bucket']['bytes'] / 1e6:.1f} MB"
        + (" (the quick form: not a measurement)" if data.get("quick") else "")
        + "."
    )


def start_of(data, workers):
    """The fixed cost of an audit: that of a lake of one object (the
    listing, Spark's start, one task) at the same worker count."""
    for row in data["engine_start"]:
        if row["workers"] == workers:
            return row["one_object_audit_seconds"]
    raise TableError(f"{PATH}: no one-object audit with {workers} worker(s)")


def past_start(data, row):
    """Files a second once the engine is up: the audit's time less that of
    a lake of one object at the same worker count."""
    busy = row["seconds"] - start_of(data, row["workers"])
    return row["objects"] / busy if busy > 0 else None


def audit(data):
    rows = []
    for r in data["audit"]:
        net = past_start(data, r)
        rows.append(
            [
                f"`--{r['mode']}`",
                str(r["workers"]),
                r["cores"],
                f"{seconds(r['seconds'])} ({r['runs']})",
                f"{r['files_per_second']:,.0f}",
                f"{r['mb_per_second']:.1f}",
                f"{net:,.0f}" if net else "–",
                seconds(r["server_cpu_seconds"]),
            ]
        )
    return [
        Table(
            [
                "Audit",
                "Workers",
                "Cores",
                "Wall (runs)",
                "Files/s",
                "MB/s",
                "Files/s past the start",
                "Server's processor time",
            ],
            rows,
        ),
        "`python3 -m audit s3://BUCKET/ --workers N` into a fresh `--out` each "
        "run, the median of the runs; past the start: the objects over the "
        "wall time less that of a lake of one object at the same worker count "
        "(below); "
        "the server's processor time is SeaweedFS's (all its processes), "
        "user and system, during the run.",
    ]


def start(data):
    return [
        Table(
            [
                "Workers",
                "Cores",
                "Spark's context and one task",
                "Audit of an empty lake",
                "Audit of one object",
            ],
            [
                [
                    str(r["workers"]),
                    r["cores"],
                    seconds(r["spark_context_seconds"]),
                    seconds(r["empty_audit_seconds"]),
                    seconds(r["one_object_audit_seconds"]),
                ]
                for r in data["engine_start"]
            ],
        ),
        "Spark's context as the audit makes it (`audit.driver.spark_context`, "
        "local[N]) and a job of one task, in the audit's Python, from the "
        "interpreter's start; the empty lake: the whole `python3 -m audit` of "
        "a bucket with no object (it lists and starts no Spark); one object: "
        "of a bucket with one generated file (`--footer-only`); the median of "
        "the runs.",
    ]


def process(data):
    where = {
        "local": "local copies",
        "s3": "over s3://",
        "s3, pyarrow": "over s3://, pyarrow's `read_metadata()`",
        "s3, every object": "over s3://, every object of the bucket",
    }

    def ms(value, unit=" a file"):
        return "–" if value is None else f"{value:.1f} ms{unit}"

    return [
        Table(
            [
                "Reader",
                "Files",
                "Core",
                "One process a file",
                "One process for all",
                "A process costs",
            ],
            [
                [
                    ("" if r["where"] == "s3, pyarrow" else "read-check ")
                    + f"`--{r['mode']}`, {where[r['where']]}",
                    str(r["files"]),
                    r["cores"],
                    ms(r["process_each_ms"]),
                    ms(r["one_process_ms"]),
                    ms(r["overhead_ms"], ""),
                ]
                for r in data["process"]
            ],
        ),
        "The same generated files (every object of the bucket, where the row "
        "says so), one `read-check --jsonl` process per file "
        "one after the other, against one process given them all with "
        "`--files-from`; the median of the runs. A process costs: the "
        "difference, per file. pyarrow: the pinned wheel's footer read of "
        "each object through one `S3FileSystem` in one process, the same "
        "libarrow's floor for a footer over s3://.",
    ]


def requests(data):
    return [
        Table(
            [
                "Reader",
                "Mode",
                "Objects",
                "Requests a file",
                "By kind, in all",
                "Received a file",
                "Sent a file",
            ],
            [
                [
                    r["who"],
                    f"`--{r['mode']}`" if r["who"] != "DuckDB" else r["mode"],
                    f"{number(r['files'])} ({r['scope']})",
                    f"{r['requests_per_file']:.2f}",
                    ", ".join(f"{k} {number(v)}" for k, v in r["by_kind"].items()),
                    kb(r["bytes_received_per_file"]),
                    kb(r["bytes_sent_per_file"]),
                ]
                for r in data["requests"]
            ],
        ),
        "Counted by a proxy between the reader and the server "
        "(`bench/lake_proxy.py`): every request, by kind (a listing, a GET of "
        "part of an object with a Range header, a whole GET, a HEAD), and the "
        "bytes each way, status lines and headers included. read-check: one "
        "process over the objects' URIs; the audit: all of it, listing "
        "included, at the most workers measured; DuckDB: a query per object.",
    ]


def peer(data):
    footer = {
        r["workers"]: r["files_per_second"]
        for r in data["audit"]
        if r["mode"] == "footer-only"
    }
    rows = []
    for r in data["peer"]:
        audit_rate = footer.get(r["threads"])
        rows.append(
            [
                "a query per object" if r["query"] == "per object" else "one query",
                str(r["threads"]),
                r["cores"],
                f"{number(r['read'])} of {number(r['objects'])}",
                f"{seconds(r['seconds'])} ({r['runs']})",
                f"{r['files_per_second']:,.0f}",
                f"{r['mb_per_second']:.1f}",
                f"{r['files_per_second'] / audit_rate:.2f}×" if audit_rate else "–",
            ]
        )
    return [
        Table(
            [
                "DuckDB `parquet_metadata()`",
                "Threads",
                "Cores",
                "Read",
                "Wall (runs)",
                "Files/s",
                "MB/s",
                "× the audit's `--footer-only`",
            ],
            rows,
        ),
        "DuckDB through s3fs registered as an fsspec file system "
        "(`bench/lake_peer.py`): a query per object on N threads, so that a "
        "damaged object is one failed result as in the audit; and one query "
        "over the objects that read, on N DuckDB threads. Against the audit's "
        "`--footer-only` files a second at as many workers.",
    ]


def projection(data):
    """10 million files at the measured per-file cost: the audit at its
    most workers, its time past the start spread over that many cores."""
    rows = []
    for mode in ("verify", "footer-only"):
        runs = [r for r in data["audit"] if r["mode"] == mode]
        if not runs:
            continue
        best = max(runs, key=lambda r: r["workers"])
        fixed = start_of(data, best["workers"])
        busy = best["seconds"] - fixed
        if busy <= 0:
            raise TableError(f"{PATH}: the {mode} audit is no longer than its start")
        per_file = busy * best["workers"] / best["objects"]
        cells = [f"`--{mode}`", f"{per_file * 1000:.1f} ms"]
        for cores in PROJECTED_CORES:
            wall = fixed + PROJECTED_FILES * per_file / (cores - 1)
            cells.append(f"{seconds(wall)}; {cores * wall / 3600:,.1f} core-h")
        rows.append(cells)
    bucket = data["bucket"]
    return [
        Table(
            ["Audit", "A file costs (core time)"]
            + [f"{c} cores: wall; core-hours" for c in PROJECTED_CORES],
            rows,
        ),
        f"{number(PROJECTED_FILES)} files of this bucket's mix (a mean of "
        f"{bucket['bytes'] / bucket['objects'] / 1000:.1f} KB an object): the "
        "core time a file took at the most workers measured (wall time past "
        "the start × workers ÷ objects), spread over the cores less one for "
        "the driver, plus the engine's start once; core-hours count every "
        "core for the whole wall time; the start is that of a lake of one "
        "object. It assumes the audit scales on as it "
        "does from 1 to the most workers measured, and a store that keeps up.",
    ]


PARTS = {
    "audit": audit,
    "start": start,
    "process": process,
    "requests": requests,
    "peer": peer,
    "projection": projection,
}


def lake_cost(root, argument):
    part = need(argument, "lake-cost")
    if part not in PARTS:
        raise TableError(
            f"table lake-cost {part}: it must be one of {', '.join(PARTS)}"
        )
    data = load(root, PATH)
    # The run's machine and cores are said once, under the first table.
    return Block(
        [PATH], PARTS[part](data) + ([caption(data)] if part == "audit" else [])
    )
