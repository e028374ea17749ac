"""Writes the example columns with polars 0.18.15 (2023), the same frame as
today's polars writer (../polars/write_files.py, imported from there), with
the options 0.18 has: a codec, row groups and statistics (off by default). It
takes no Arrow schema, so every column is OPTIONAL and the byte columns
BYTE_ARRAY.

Usage: write_files.py OUTDIR
"""

import os
import sys

from interop.writers.polars import write_files as today

pl = today.pl

# (file name, codec, write_parquet options)
FILES = [
    (f"{today.parquet_codec(codec).lower()}.default.v1.parquet", codec, {})
    for codec in today.CODECS
] + [
    ("snappy.default.v1.row-groups.parquet", "snappy", today.ROW_GROUPS),
    # 0.18 writes no statistics unless asked.
    ("snappy.default.v1.statistics.parquet", "snappy", {"statistics": True}),
]


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    frame = today.example_frame()
    entries = []
    for name, codec, options in FILES:
        frame.write_parquet(
            os.path.join(out, name), compression=codec, use_pyarrow=False, **options
        )
        entries.append(
            {
                "file": name,
                "codec": today.parquet_codec(codec),
                "encoding": "default",
                "page_version": "1",
                "settings": dict(options),
                "columns": today.FRAME_SCHEMA["columns"],
                "missing": [],
                "stand_ins": today.FRAME_SCHEMA["stand_ins"],
            }
        )
    today.write_manifest(
        out,
        "polars-0.18",
        pl.__version__,
        "polars.DataFrame(...).write_parquet(file, compression=..., use_pyarrow=False, "
        "...)",
        entries,
    )


if __name__ == "__main__":
    main()
