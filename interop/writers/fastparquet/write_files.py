"""Writes the example columns with fastparquet (pandas, numpy and cramjam).

Usage: write_files.py OUTDIR

fastparquet.write() writes PLAIN values, or RLE_DICTIONARY for the columns
that are pandas categoricals. The data page version and the page size have no
argument: they are the module settings fastparquet.writer.DATAPAGE_VERSION
(what its FASTPARQUET_DATAPAGE_V2 variable sets at import) and
fastparquet.writer.MAX_PAGE_SIZE, which write() reads for every column.
"""

import os
import struct
import sys

import fastparquet
import fastparquet.writer
import numpy as np
import pandas as pd

from interop.writers.manifest import write_manifest

ROWS = 500


def example_frame():
    i = np.arange(ROWS)
    return pd.DataFrame(
        {
            "boolean_field": i % 2 == 0,
            "int32_field": i.astype(np.int32),
            # fastparquet writes no nested columns (only JSON or BSON text of a
            # list), so int64_field is left out.
            # No INT96 but datetimes: the three words as twelve bytes instead.
            "int96_field": pd.Series(
                [struct.pack("<3I", n, n + 1, n + 2) for n in i], dtype=object
            ),
            # numpy multiplies two float32 in single precision.
            "float_field": i.astype(np.float32) * np.float32(1.1),
            "double_field": i * 1.1111111,
            "ba_field": pd.Series(
                [b"parquet%03d" % n if n % 2 == 0 else None for n in i], dtype=object
            ),
            "flba_field": pd.Series([bytes([n % 256]) * 10 for n in i], dtype=object),
        }
    )


BYTES = {"int96_field": "bytes", "ba_field": "bytes", "flba_field": "bytes"}
FIXED = {"int96_field": 12, "flba_field": 10}
# fastparquet's LZ4 is a bare LZ4 block, as LZ4_RAW is, but under the old LZ4
# codec id, where other writers put Hadoop-framed blocks: readers must guess.
CODECS = ["UNCOMPRESSED", "SNAPPY", "GZIP", "BROTLI", "LZ4", "LZ4_RAW", "ZSTD"]
SMALL_PAGES = {"MAX_PAGE_SIZE": 80}  # 20 INT32 values a page
ROW_GROUPS = {"row_group_offsets": 100}
# fastparquet marks every column OPTIONAL unless told which can hold nulls.
ALL_OPTIONAL = {"has_nulls": True}
# The columns made pandas categoricals, which fastparquet writes as a
# dictionary page and RLE_DICTIONARY data pages. A dictionary of booleans is
# rare (other writers never make one): it gets a file of its own.
DICTIONARY = {
    "categorical": [
        "int32_field",
        "int96_field",
        "float_field",
        "double_field",
        "ba_field",
        "flba_field",
    ]
}
BOOLEAN_DICTIONARY = {"categorical": ["boolean_field", *DICTIONARY["categorical"]]}
# Settings that are no write() argument.
NOT_ARGUMENTS = ("MAX_PAGE_SIZE", "categorical")

# (file name, codec, page version, settings)
FILES = [(f"{codec.lower()}.default.v1.parquet", codec, 1, {}) for codec in CODECS] + [
    ("snappy.default.v2.parquet", "SNAPPY", 2, {}),
    ("uncompressed.default.v2.parquet", "UNCOMPRESSED", 2, {}),
    ("zstd.default.v2.parquet", "ZSTD", 2, {}),
    ("snappy.rle_dictionary.v1.parquet", "SNAPPY", 1, DICTIONARY),
    ("snappy.rle_dictionary.v2.parquet", "SNAPPY", 2, DICTIONARY),
    ("snappy.default.v1.small-pages.parquet", "SNAPPY", 1, SMALL_PAGES),
    ("snappy.default.v2.small-pages.parquet", "SNAPPY", 2, SMALL_PAGES),
    (
        "snappy.rle_dictionary.v1.small-pages.parquet",
        "SNAPPY",
        1,
        {**DICTIONARY, **SMALL_PAGES},
    ),
    (
        "snappy.rle_dictionary.v2.small-pages.parquet",
        "SNAPPY",
        2,
        {**DICTIONARY, **SMALL_PAGES},
    ),
    ("snappy.default.v1.row-groups.parquet", "SNAPPY", 1, ROW_GROUPS),
    ("snappy.default.v2.row-groups.parquet", "SNAPPY", 2, ROW_GROUPS),
    ("snappy.default.v1.all-optional.parquet", "SNAPPY", 1, ALL_OPTIONAL),
    ("snappy.default.v2.all-optional.parquet", "SNAPPY", 2, ALL_OPTIONAL),
    (
        "snappy.rle_dictionary.v2.all-optional.parquet",
        "SNAPPY",
        2,
        {**DICTIONARY, **ALL_OPTIONAL},
    ),
    (
        "snappy.rle_dictionary.v1.boolean-dictionary.parquet",
        "SNAPPY",
        1,
        BOOLEAN_DICTIONARY,
    ),
    ("snappy.default.v1.statistics.parquet", "SNAPPY", 1, {"stats": True}),
    ("snappy.default.v1.no-statistics.parquet", "SNAPPY", 1, {"stats": False}),
]

REQUIRED_COLUMNS = {
    "int32_field": "INT32 without TIME_MILLIS (fastparquet writes times as "
    "TIME_MICROS)",
    "int96_field": "FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes",
}
OPTIONAL_COLUMNS = {
    "boolean_field": "OPTIONAL",
    "int32_field": "OPTIONAL INT32 without TIME_MILLIS (fastparquet writes times as "
    "TIME_MICROS)",
    "int96_field": "OPTIONAL FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes",
    "float_field": "OPTIONAL",
    "double_field": "OPTIONAL",
    "flba_field": "OPTIONAL",
}


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    frame = example_frame()
    default_page_size = fastparquet.writer.MAX_PAGE_SIZE
    entries = []
    for name, codec, page_version, settings in FILES:
        fastparquet.writer.DATAPAGE_VERSION = page_version
        fastparquet.writer.MAX_PAGE_SIZE = settings.get(
            "MAX_PAGE_SIZE", default_page_size
        )
        options = {k: v for k, v in settings.items() if k not in NOT_ARGUMENTS}
        options.setdefault("has_nulls", ["ba_field"])
        categorical = settings.get("categorical", [])
        fastparquet.write(
            os.path.join(out, name),
            frame.astype({c: "category" for c in categorical}),
            compression=codec,
            file_scheme="simple",
            object_encoding=BYTES,
            fixed_text=FIXED,
            write_index=False,
            **options,
        )
        entries.append(
            {
                "file": name,
                "codec": codec,
                "encoding": "RLE_DICTIONARY" if categorical else "default",
                "page_version": str(page_version),
                "settings": settings,
                "columns": OPTIONAL_COLUMNS
                if options["has_nulls"] is True
                else REQUIRED_COLUMNS,
                "missing": ["int64_field"],
                "stand_ins": {"int96_field": "FIXED_LEN_BYTE_ARRAY"},
            }
        )
    write_manifest(
        out,
        "fastparquet",
        fastparquet.__version__,
        "fastparquet.write(file, pandas.DataFrame, compression=..., fixed_text=..., "
        "...)",
        entries,
    )


if __name__ == "__main__":
    try:
        main()
    except (ValueError, TypeError) as e:
        sys.exit(f"fastparquet: {str(e).splitlines()[0]}")
