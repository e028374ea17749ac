"""Small, varied Parquet files for the bucket's benchmark part, written with the
project's pyarrow: the same N files every time (each from a seed of its own).

Each file takes its writer's settings from its index, so that any run of a
few dozen covers them all: codec, page index, statistics, dictionary, data
page version, page checksums, bloom filters, row groups and pages; its
columns and values come from its seed.
"""

from __future__ import annotations

import datetime
import decimal
import io
import random
from collections.abc import Iterator

CODECS = ("NONE", "SNAPPY", "GZIP", "ZSTD", "LZ4", "BROTLI")


def _columns(pa, rng: random.Random, rows: int) -> dict:
    """A few columns of several types, some with nulls."""

    def maybe_null(values):
        if rng.random() < 0.5:
            return values
        return [None if rng.random() < 0.2 else v for v in values]

    base = datetime.datetime(2026, 1, 1, tzinfo=datetime.UTC)
    makers = {
        "id": lambda: pa.array(range(rows), pa.int64()),
        "small": lambda: pa.array(
            maybe_null([rng.randrange(-100, 100) for _ in range(rows)]), pa.int32()
        ),
        "ratio": lambda: pa.array(
            maybe_null([rng.uniform(-1e6, 1e6) for _ in range(rows)]), pa.float64()
        ),
        "score": lambda: pa.array(
            maybe_null([rng.random() for _ in range(rows)]), pa.float32()
        ),
        "flag": lambda: pa.array(
            maybe_null([rng.random() < 0.5 for _ in range(rows)]), pa.bool_()
        ),
        "name": lambda: pa.array(
            maybe_null([f"name-{rng.randrange(rows * 2 + 1)}" for _ in range(rows)]),
            pa.string(),
        ),
        "blob": lambda: pa.array(
            maybe_null([rng.randbytes(rng.randrange(0, 24)) for _ in range(rows)]),
            pa.binary(),
        ),
        "when": lambda: pa.array(
            maybe_null(
                [
                    base + datetime.timedelta(seconds=rng.randrange(10**8))
                    for _ in range(rows)
                ]
            ),
            pa.timestamp("us", tz="UTC"),
        ),
        "day": lambda: pa.array(
            maybe_null(
                [
                    datetime.date(2000, 1, 1) + datetime.timedelta(rng.randrange(9000))
                    for _ in range(rows)
                ]
            ),
            pa.date32(),
        ),
        "amount": lambda: pa.array(
            maybe_null(
                [
                    decimal.Decimal(rng.randrange(-(10**9), 10**9)) / 100
                    for _ in range(rows)
                ]
            ),
            pa.decimal128(12, 2),
        ),
        "tags": lambda: pa.array(
            maybe_null(
                [
                    [rng.randrange(50) for _ in range(rng.randrange(4))]
                    for _ in range(rows)
                ]
            ),
            pa.list_(pa.int32()),
        ),
    }
    others = sorted(set(makers) - {"id"})
    chosen = ["id"] + rng.sample(others, rng.randrange(1, 6))
    return {name: makers[name]() for name in chosen}


def settings(index: int) -> dict:
    """The writer's settings of file `index`: each a digit of the index in
    its own base, so that consecutive files differ in the codec first."""
    return {
        "compression": CODECS[index % len(CODECS)],
        "write_page_index": index // 6 % 2 == 1,
        "write_statistics": index // 12 % 2 == 0,
        "use_dictionary": index // 24 % 2 == 0,
        "data_page_version": ("1.0", "2.0")[index // 48 % 2],
        "write_page_checksum": index // 3 % 2 == 1,
    }


def files(count: int) -> Iterator[tuple[str, bytes]]:
    """(name, bytes) of `count` files, the same for the same count."""
    import pyarrow as pa  # the pinned wheel, requirements.txt
    import pyarrow.parquet as pq

    for index in range(count):
        rng = random.Random(index)
        # Mostly tens of rows; now and then none, or a few thousand.
        rows = rng.choice((0, 1, 2000)) if index % 50 == 7 else rng.randrange(1, 200)
        table = pa.table(_columns(pa, rng, rows))
        options = settings(index)
        if index % 5 == 4:
            options["bloom_filter_options"] = {"id": {"ndv": max(rows, 1), "fpp": 0.05}}
        sink = io.BytesIO()
        pq.write_table(
            table,
            sink,
            row_group_size=rng.choice((None, 16, 64)),
            data_page_size=rng.choice((1024 * 1024, 512)),
            **options,
        )
        yield f"{index:05d}.parquet", sink.getvalue()
