"""Writes the example columns with DataFusion's Parquet writer (the Rust
parquet crate under DataFusion's own options), through its Python wheel.

Usage, from the top of the checkout:

    python -m interop.writers.datafusion.write_files OUTDIR

The columns go in as a pyarrow table registered with a SessionContext; each
file is DataFrame.write_parquet_with_options with ParquetWriterOptions (the
writer options of DataFusion's COPY ... TO ... OPTIONS, typed), one of them
by the SQL COPY statement itself. Statistics are written to the page level
(column and offset index) in every file.
"""

import os
import struct
import sys

import datafusion
import pyarrow as pa
import pyarrow.compute as pc
from datafusion import SessionContext
from datafusion.dataframe import ParquetColumnOptions, ParquetWriterOptions

from interop.writers.manifest import write_manifest

ROWS = 500


def example_table():
    i = range(ROWS)
    schema = pa.schema(
        [
            pa.field("boolean_field", pa.bool_(), nullable=False),
            pa.field("int32_field", pa.time32("ms"), nullable=False),
            pa.field(
                "int64_field",
                pa.list_(pa.field("element", pa.int64(), nullable=False)),
                nullable=False,
            ),
            # An Arrow timestamp cannot hold 4714 BC in nanoseconds, and the
            # crate writes INT96 only from one: the twelve bytes instead.
            pa.field("int96_field", pa.binary(12), nullable=False),
            pa.field("float_field", pa.float32(), nullable=False),
            pa.field("double_field", pa.float64(), nullable=False),
            pa.field("ba_field", pa.binary()),
            pa.field("flba_field", pa.binary(10), nullable=False),
        ]
    )
    return pa.table(
        [
            [n % 2 == 0 for n in i],
            list(i),
            [[2 * n * 10**12, (2 * n + 1) * 10**12] for n in i],
            [struct.pack("<3I", n, n + 1, n + 2) for n in i],
            # pyarrow rounds each product to single precision, as float(i) * 1.1f.
            pc.multiply(pa.array(i, pa.float32()), pa.scalar(1.1, pa.float32())),
            [n * 1.1111111 for n in i],
            [b"parquet%03d" % n if n % 2 == 0 else None for n in i],
            [bytes([n % 256]) * 10 for n in i],
        ],
        schema=schema,
    )


COLUMNS = {
    "int64_field": "LIST of a REQUIRED element (three-level list)",
    "int96_field": "FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes",
}
STAND_INS = {"int96_field": "FIXED_LEN_BYTE_ARRAY"}

# The column paths of the encoded columns, as the crate names them.
PATHS = {"int64_field": "int64_field.list.element"}
SMALL_PAGES = {
    "data_page_row_count_limit": 20,
    "write_batch_size": 20,
    "data_pagesize_limit": 64,
}
BLOOM = {
    "bloom_filter_on_write": True,
    "bloom_filter_fpp": 0.01,
    "bloom_filter_ndv": ROWS,
}


def encoded(encoding, columns):
    """Options that ask for ENCODING on COLUMNS, without a dictionary."""
    return {
        "column_specific_options": {
            PATHS.get(c, c): ParquetColumnOptions(
                encoding=encoding, dictionary_enabled=False
            )
            for c in columns
        }
    }


# (file name, codec, encoding asked for, page version, options, encoded columns)
FILES = [
    ("snappy.default.v1.parquet", "snappy", "default", "1", {}, []),
    (
        "zstd.default.v2.small-pages.bloom-filter.parquet",
        "zstd(3)",
        "default",
        "2",
        {**SMALL_PAGES, **BLOOM},
        [],
    ),
    (
        "lz4.default.v1.row-groups.parquet",
        "lz4",
        "default",
        "1",
        {"max_row_group_size": 100},
        [],
    ),
    (
        "uncompressed.plain.v1.parquet",
        "uncompressed",
        "plain",
        "1",
        {"dictionary_enabled": False, "encoding": "plain"},
        [],
    ),
    (
        "lz4_raw.delta_binary_packed.v2.small-pages.parquet",
        "lz4_raw",
        "delta_binary_packed",
        "2",
        SMALL_PAGES,
        ["int32_field", "int64_field"],
    ),
    (
        "gzip.delta_byte_array.v2.parquet",
        "gzip(6)",
        "delta_byte_array",
        "2",
        {},
        ["ba_field", "flba_field"],
    ),
    (
        "brotli.delta_length_byte_array.v1.parquet",
        "brotli(5)",
        "delta_length_byte_array",
        "1",
        {},
        ["ba_field"],
    ),
    (
        "zstd.byte_stream_split.v2.bloom-filter.parquet",
        "zstd(3)",
        "byte_stream_split",
        "2",
        BLOOM,
        ["int32_field", "int64_field", "float_field", "double_field", "flba_field"],
    ),
]
# The file written by SQL: COPY's own OPTIONS, the same writer underneath.
COPY_FILE = "snappy.rle_dictionary.v2.copy.parquet"
COPY_OPTIONS = {
    "format.compression": "snappy",
    "format.writer_version": "2.0",
    "format.dictionary_enabled": "true",
    "format.statistics_enabled": "page",
    "format.bloom_filter_on_write": "true",
}


def codec_name(codec):
    return codec.split("(")[0].upper()


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    context = SessionContext()
    # One partition, so that each write makes one file in row order.
    frame = context.from_arrow(example_table(), name="example").repartition(1)
    entries = []
    for name, codec, encoding, version, options, columns in FILES:
        given = {**options, **(encoded(encoding, columns) if columns else {})}
        frame.write_parquet_with_options(
            os.path.join(out, name),
            ParquetWriterOptions(
                compression=codec,
                writer_version=f"{version}.0",
                statistics_enabled="page",
                **given,
            ),
        )
        settings = {k: v for k, v in options.items()}
        settings["statistics_enabled"] = "page"
        if columns:
            settings["encoded_columns"] = columns
            settings["dictionary_enabled"] = "false for the encoded columns"
        entries.append(
            {
                "file": name,
                "codec": codec_name(codec),
                "encoding": encoding.upper() if encoding != "default" else encoding,
                "page_version": version,
                "settings": settings,
                "columns": COLUMNS,
                "missing": [],
                "stand_ins": STAND_INS,
            }
        )
    options = ", ".join(f"'{k}' '{v}'" for k, v in COPY_OPTIONS.items())
    context.sql(
        f"COPY example TO '{os.path.join(out, COPY_FILE)}' "
        f"STORED AS PARQUET OPTIONS ({options})"
    ).collect()
    entries.append(
        {
            "file": COPY_FILE,
            "codec": "SNAPPY",
            "encoding": "RLE_DICTIONARY",
            "page_version": "2",
            "settings": {"COPY OPTIONS": COPY_OPTIONS},
            "columns": COLUMNS,
            "missing": [],
            "stand_ins": STAND_INS,
        }
    )
    write_manifest(
        out,
        "datafusion",
        datafusion.__version__,
        "SessionContext.from_arrow(pyarrow table).write_parquet_with_options(file, "
        "ParquetWriterOptions(...)), and SQL COPY example TO 'file' STORED AS PARQUET "
        "OPTIONS (...)",
        entries,
    )


if __name__ == "__main__":
    # An error's traceback goes to the log; python-writer.sh shows its last line.
    main()
