"""Writes the example columns with DuckDB 0.8.1 (2023), the same rows and
COPY statement as today's DuckDB writer (../duckdb/write_files.py, imported
from there), with the options 0.8 has: a codec and a row group size in
rows. It writes PLAIN or dictionary pages of version 1 as it judges best.

Usage: write_files.py OUTDIR
"""

import sys

from interop.writers.duckdb import write_files as today

# 0.8 has neither LZ4_RAW nor BROTLI, and splits row groups by rows alone.
today.FILES = [
    (f"{codec}.default.v1.parquet", codec, "default", {})
    for codec in ("uncompressed", "snappy", "gzip", "zstd")
] + [
    (
        "snappy.default.v1.row-groups.parquet",
        "snappy",
        "default",
        {"ROW_GROUP_SIZE": 100},
    ),
]
write_manifest = today.write_manifest


def named_0_8(out, writer, *rest):
    write_manifest(out, "duckdb-0.8", *rest)


today.write_manifest = named_0_8

if __name__ == "__main__":
    try:
        today.main()
    except today.duckdb.Error as e:
        sys.exit(f"duckdb: {str(e).splitlines()[0]}")
