"""Writes the example columns with Polars' own (Rust) Parquet writer.

Usage: write_files.py OUTDIR

DataFrame.write_parquet(use_pyarrow=False) offers no choice of encoding or
data page version: it writes version 1 data pages, PLAIN or RLE_DICTIONARY as
it judges best for each column chunk. What can be chosen is the codec, the
row group and page sizes, the statistics, and an Arrow schema for the file;
nanoarrow builds that schema, so that no pyarrow is involved.
"""

import os
import struct
import sys

import nanoarrow as na
import polars as pl

from interop.writers.manifest import write_manifest

ROWS = 500


def example_frame():
    i = range(ROWS)
    return pl.DataFrame(
        {
            "boolean_field": pl.Series([n % 2 == 0 for n in i], dtype=pl.Boolean),
            # Polars' Time is INT64 nanoseconds, and it refuses an Arrow time32[ms]
            # for an Int32 column: int32_field goes out without TIME_MILLIS.
            "int32_field": pl.Series(i, dtype=pl.Int32),
            "int64_field": pl.Series(
                [[2 * n * 10**12, (2 * n + 1) * 10**12] for n in i],
                dtype=pl.List(pl.Int64),
            ),
            # No INT96 in Polars: the three little-endian words as twelve bytes.
            "int96_field": pl.Series(
                [struct.pack("<3I", n, n + 1, n + 2) for n in i], dtype=pl.Binary
            ),
            # Multiplying two Float32 series rounds the product to single precision.
            "float_field": pl.Series(i, dtype=pl.Float32)
            * pl.Series([1.1] * ROWS, dtype=pl.Float32),
            "double_field": pl.Series([n * 1.1111111 for n in i], dtype=pl.Float64),
            "ba_field": pl.Series(
                [b"parquet%03d" % n if n % 2 == 0 else None for n in i], dtype=pl.Binary
            ),
            "flba_field": pl.Series(
                [bytes([n % 256]) * 10 for n in i], dtype=pl.Binary
            ),
        }
    )


# With the frame's own schema Polars writes every column OPTIONAL and every
# Binary as BYTE_ARRAY. This schema makes the columns without nulls REQUIRED
# and the two byte columns FIXED_LEN_BYTE_ARRAY of twelve and ten bytes.
ARROW_SCHEMA = na.struct(
    {
        "boolean_field": na.bool_(nullable=False),
        "int32_field": na.int32(nullable=False),
        "int64_field": na.large_list(na.int64(nullable=False), nullable=False),
        "int96_field": na.fixed_size_binary(12, nullable=False),
        "float_field": na.float32(nullable=False),
        "double_field": na.float64(nullable=False),
        "ba_field": na.binary_view(),
        "flba_field": na.fixed_size_binary(10, nullable=False),
    }
)

FRAME_SCHEMA = {
    "columns": {
        "boolean_field": "OPTIONAL",
        "int32_field": "OPTIONAL INT32 without TIME_MILLIS",
        "int64_field": "OPTIONAL LIST of an OPTIONAL element (three-level list)",
        "int96_field": "OPTIONAL BYTE_ARRAY holding the twelve bytes",
        "float_field": "OPTIONAL",
        "double_field": "OPTIONAL",
        "flba_field": "OPTIONAL BYTE_ARRAY holding the ten bytes",
    },
    "stand_ins": {"int96_field": "BYTE_ARRAY", "flba_field": "BYTE_ARRAY"},
}
GIVEN_SCHEMA = {
    "columns": {
        "int32_field": "INT32 without TIME_MILLIS",
        "int64_field": "LIST of a REQUIRED element (three-level list)",
        "int96_field": "FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes",
    },
    "stand_ins": {"int96_field": "FIXED_LEN_BYTE_ARRAY"},
}

CODECS = ["uncompressed", "snappy", "gzip", "lz4", "zstd", "brotli"]
# Polars' "lz4" is the LZ4_RAW codec: the file is named after that.
PARQUET_CODEC = {"lz4": "LZ4_RAW"}


def parquet_codec(codec):
    return PARQUET_CODEC.get(codec, codec.upper())


SMALL_PAGES = {"data_page_size": 80}  # about 20 INT32 values a page
ROW_GROUPS = {"row_group_size": 100}

# (file name, codec, write_parquet options, whether the Arrow schema is given)
FILES = [
    (f"{parquet_codec(codec).lower()}.default.v1.parquet", codec, {}, False)
    for codec in CODECS
] + [
    ("zstd.default.v1.level-22.parquet", "zstd", {"compression_level": 22}, False),
    ("snappy.default.v1.small-pages.parquet", "snappy", SMALL_PAGES, False),
    ("snappy.default.v1.row-groups.parquet", "snappy", ROW_GROUPS, False),
    ("snappy.default.v1.no-statistics.parquet", "snappy", {"statistics": False}, False),
    (
        "snappy.default.v1.full-statistics.parquet",
        "snappy",
        {"statistics": "full"},
        False,
    ),
    ("snappy.default.v1.arrow-schema.parquet", "snappy", {}, True),
    ("zstd.default.v1.arrow-schema.parquet", "zstd", {}, True),
    ("snappy.default.v1.arrow-schema.small-pages.parquet", "snappy", SMALL_PAGES, True),
    ("snappy.default.v1.arrow-schema.row-groups.parquet", "snappy", ROW_GROUPS, True),
]


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    frame = example_frame()
    entries = []
    for name, codec, options, given_schema in FILES:
        frame.write_parquet(
            os.path.join(out, name),
            compression=codec,
            use_pyarrow=False,
            arrow_schema=ARROW_SCHEMA if given_schema else None,
            **options,
        )
        schema = GIVEN_SCHEMA if given_schema else FRAME_SCHEMA
        settings = dict(options)
        if given_schema:
            settings["arrow_schema"] = (
                "REQUIRED columns, fixed_size_binary(12) and (10)"
            )
        entries.append(
            {
                "file": name,
                "codec": parquet_codec(codec),
                "encoding": "default",
                "page_version": "1",
                "settings": settings,
                "columns": schema["columns"],
                "missing": [],
                "stand_ins": schema["stand_ins"],
            }
        )
    write_manifest(
        out,
        "polars",
        pl.__version__,
        "polars.DataFrame(...).write_parquet(file, compression=..., use_pyarrow=False, "
        "...)",
        entries,
    )


if __name__ == "__main__":
    try:
        main()
    except pl.exceptions.PolarsError as e:
        sys.exit(f"polars: {str(e).splitlines()[0]}")
