"""The results table: its schema, the key that says an object needs no new
audit, the part file a task writes, and the merge of parts into OUT/results/.

OUT/results is a symbolic link to a folder under OUT/.results/; a merge
writes a new folder and swaps the link with one rename, so that DuckDB or
Spark reading OUT/results/ sees the old table or the new one, never half
of either. The folder before it stays until the next merge, for a query
that was listing it at the swap."""

import datetime
import hashlib
import os
import pathlib
import shutil
import uuid

import pyarrow as pa
import pyarrow.compute as pc
import pyarrow.parquet as pq

TRANSIENT = "transient error"
MISSING = "missing"

FINDING = pa.struct(
    [
        ("kind", pa.string()),
        ("check", pa.string()),
        ("column", pa.string()),
        ("row_group", pa.int64()),
        ("page", pa.int64()),
        ("says", pa.string()),
        ("holds", pa.string()),
        ("library_uses", pa.bool_()),
    ]
)
COLUMN = pa.struct(
    [
        ("path", pa.string()),
        ("type", pa.string()),
        ("values", pa.int64()),
        ("nulls", pa.int64()),
        ("digest", pa.string()),
    ]
)
SCHEMA = pa.schema(
    [
        ("uri", pa.string()),
        ("etag", pa.string()),
        ("size", pa.int64()),
        ("outcome", pa.string()),
        ("message", pa.string()),
        ("first_finding", pa.string()),
        ("findings", pa.list_(FINDING)),
        ("created_by", pa.string()),
        ("read_check_version", pa.string()),
        ("libparquet_version", pa.string()),
        ("seconds", pa.float64()),
        ("peak_memory_bytes", pa.int64()),
        ("fetched_with", pa.string()),
        ("audited_at", pa.timestamp("us", tz="UTC")),
        # The leaf columns read-check read, with their digests: what
        # --compare holds the values of two builds to.
        ("columns", pa.list_(COLUMN)),
    ]
)
KEY = ("uri", "etag", "size", "read_check_version", "libparquet_version")


def now():
    return datetime.datetime.now(datetime.UTC)


def key(row):
    return tuple(row.get(name) for name in KEY)


def object_key(obj, tool):
    return (obj.uri, obj.etag, obj.size, tool.version, tool.library)


def part_name(keys, mode):
    """The part file of a batch: a name fixed by its objects' keys (and the
    mode), so that a task run again writes the same file."""
    digest = hashlib.sha256(mode.encode())
    for item in keys:
        digest.update(b"\0" + "\t".join(str(field) for field in item).encode())
    return f"part-{digest.hexdigest()[:32]}.parquet"


def table(rows):
    return pa.Table.from_pylist(
        [{name: row.get(name) for name in SCHEMA.names} for row in rows],
        schema=SCHEMA,
    )


def write_part(parts, name, rows):
    """The rows as parts/NAME, written under a temporary name and renamed:
    a task run again replaces the file, never adds one."""
    parts = pathlib.Path(parts)
    parts.mkdir(parents=True, exist_ok=True)
    temporary = parts / f".{name}.{uuid.uuid4().hex}.tmp"
    pq.write_table(table(rows), temporary)
    os.replace(temporary, parts / name)
    return parts / name


def part_files(parts):
    parts = pathlib.Path(parts)
    return sorted(parts.glob("part-*.parquet")) if parts.is_dir() else []


def read(out):
    """OUT/results/ as a table (empty, with the schema, before the first
    merge)."""
    folder = pathlib.Path(out) / "results"
    files = sorted(folder.glob("*.parquet")) if folder.is_dir() else []
    if not files:
        return SCHEMA.empty_table()
    return pa.concat_tables(pq.read_table(f, schema=SCHEMA) for f in files)


def newest(tables):
    """One row per uri: a row whose outcome is not a transient error wins
    over one that is, then the newest."""
    combined = pa.concat_tables(
        [t.select(SCHEMA.names).cast(SCHEMA) for t in tables]
    ).combine_chunks()
    if combined.num_rows == 0:
        return combined
    transient = pc.equal(combined["outcome"], TRANSIENT).fill_null(False)
    ranked = combined.append_column("_transient", transient).append_column(
        "_order", pa.array(range(combined.num_rows), pa.int64())
    )
    ranked = ranked.sort_by(
        [
            ("uri", "ascending"),
            ("_transient", "ascending"),
            ("audited_at", "descending"),
            ("_order", "descending"),
        ]
    )
    ranked = ranked.set_column(
        ranked.schema.get_field_index("_order"),
        "_order",
        pa.array(range(ranked.num_rows), pa.int64()),
    )
    first = ranked.group_by("uri").aggregate([("_order", "min")])["_order_min"]
    chosen = ranked.take(pc.take(first, pc.sort_indices(first)))
    return chosen.drop_columns(["_transient", "_order"])


def merge(out):
    """The parts under OUT/parts/ and the results before them, merged into
    a new OUT/results/ (one row per uri); the merged parts are then
    removed. Returns the new table. A merge killed at any point leaves the
    old results and the parts, which the next merge takes again."""
    out = pathlib.Path(out)
    parts = part_files(out / "parts")
    merged = newest([read(out), *(pq.read_table(p, schema=SCHEMA) for p in parts)])
    versions = out / ".results"
    versions.mkdir(parents=True, exist_ok=True)
    stamp = now().strftime("%Y%m%dT%H%M%S%f")
    folder = versions / f"{stamp}-{uuid.uuid4().hex[:8]}"
    folder.mkdir()
    pq.write_table(merged, folder / "part-00000.parquet")
    link = out / "results"
    if link.exists() and not link.is_symlink():
        raise SystemExit(f"audit: {link} is a folder, not the link the audit keeps")
    previous = os.readlink(link) if link.is_symlink() else None
    temporary = out / f".results-{uuid.uuid4().hex}"
    os.symlink(os.path.relpath(folder, out), temporary)
    os.replace(temporary, link)
    keep = {folder.name, pathlib.Path(previous).name if previous else None}
    for old in versions.iterdir():
        if old.name not in keep:
            shutil.rmtree(old, ignore_errors=True)
    for part in parts:
        part.unlink(missing_ok=True)
    # What a task killed while writing left: no task of this OUT runs now.
    for left in (out / "parts").glob(".part-*.tmp"):
        left.unlink(missing_ok=True)
    return merged


def done_keys(results):
    """The keys of the rows that need no new audit: every row but the
    transient errors."""
    columns = results.select([*KEY, "outcome"]).to_pydict()
    return {
        tuple(columns[name][i] for name in KEY)
        for i, outcome in enumerate(columns["outcome"])
        if outcome != TRANSIENT
    }
