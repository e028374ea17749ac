"""Writes the example columns with DuckDB's own Parquet writer (COPY ... TO).

Usage: write_files.py OUTDIR

DuckDB picks the encodings itself: PARQUET_VERSION V1 gives PLAIN (or
dictionary when it pays off), V2 gives DELTA_BINARY_PACKED for integers,
DELTA_LENGTH_BYTE_ARRAY for blobs and BYTE_STREAM_SPLIT for floats. Either
way it writes version 1 data pages.
"""

import os
import sys

import duckdb

from interop.writers.manifest import write_manifest

# Builds the 500 rows. DuckDB has no INT96, no FIXED_LEN_BYTE_ARRAY for
# arbitrary widths and no TIME_MILLIS, so the twelve and ten bytes go out as
# BLOBs and int32_field as a plain INTEGER. The casts keep the float and double
# products in binary floating point (1.1111111 alone would be a DECIMAL).
ROWS = r"""
SELECT (i % 2 = 0) AS boolean_field,
       i::INTEGER AS int32_field,
       [(2 * i) * 1000000000000, (2 * i + 1) * 1000000000000]::BIGINT[] AS int64_field,
       unhex(printf('%02x%02x0000%02x%02x0000%02x%02x0000',
                    i % 256, i // 256, (i + 1) % 256, (i + 1) // 256,
                    (i + 2) % 256, (i + 2) // 256)) AS int96_field,
       i::FLOAT * 1.1::FLOAT AS float_field,
       i::DOUBLE * 1.1111111::DOUBLE AS double_field,
       CASE WHEN i % 2 = 0 THEN ('parquet' || lpad(i::VARCHAR, 3, '0'))::BLOB END
           AS ba_field,
       unhex(repeat(printf('%02x', i % 256), 10)) AS flba_field
FROM range(500) AS r(i)
ORDER BY i
"""

# DuckDB's "lz4" writes LZ4_RAW, the same bytes as "lz4_raw": one file covers both.
CODECS = ["uncompressed", "snappy", "gzip", "zstd", "brotli", "lz4_raw"]

# Each column holds 500 distinct values (ba_field 250 and nulls), and by
# default DuckDB judges a dictionary not worth it: its default is PLAIN here,
# and asking for no dictionary (DICTIONARY_SIZE_LIMIT 0) gives the same bytes.
# An explicit limit of at least 500 values puts every column but the booleans
# into a dictionary.
DICTIONARY = {"DICTIONARY_SIZE_LIMIT": 100000}
V2 = {"PARQUET_VERSION": "V2"}
SMALL_PAGES = {"DATA_PAGE_SIZE_LIMIT": 80}  # about 20 INT32 values a page
# ROW_GROUP_SIZE does not split fewer rows than DuckDB's 2048-row vectors;
# the byte limit does, into row groups of 44 to 114 rows here, or of one row.
ROW_GROUPS = {"ROW_GROUP_SIZE_BYTES": 12000}
ONE_ROW_GROUPS = {"ROW_GROUP_SIZE_BYTES": 1}

# (file name, codec, encoding asked for, COPY options)
FILES = [(f"{codec}.default.v1.parquet", codec, "default", {}) for codec in CODECS] + [
    ("snappy.plain_dictionary.v1.parquet", "snappy", "PLAIN_DICTIONARY", DICTIONARY),
    # The three BLOB columns outgrow this limit and are written PLAIN, beside
    # the dictionary-encoded numbers.
    (
        "snappy.plain_dictionary.v1.string-dictionary-limit.parquet",
        "snappy",
        "PLAIN_DICTIONARY",
        {**DICTIONARY, "STRING_DICTIONARY_PAGE_SIZE_LIMIT": 1000},
    ),
    ("snappy.default.v1.format-v2.parquet", "snappy", "default", V2),
    (
        "snappy.rle_dictionary.v1.format-v2.parquet",
        "snappy",
        "RLE_DICTIONARY",
        {**V2, **DICTIONARY},
    ),
    ("zstd.default.v1.level-22.parquet", "zstd", "default", {"COMPRESSION_LEVEL": 22}),
    ("snappy.default.v1.small-pages.parquet", "snappy", "default", SMALL_PAGES),
    (
        "snappy.default.v1.format-v2.small-pages.parquet",
        "snappy",
        "default",
        {**V2, **SMALL_PAGES},
    ),
    (
        "snappy.plain_dictionary.v1.small-pages.parquet",
        "snappy",
        "PLAIN_DICTIONARY",
        {**DICTIONARY, **SMALL_PAGES},
    ),
    ("snappy.default.v1.row-groups.parquet", "snappy", "default", ROW_GROUPS),
    (
        "snappy.default.v1.format-v2.row-groups.parquet",
        "snappy",
        "default",
        {**V2, **ROW_GROUPS},
    ),
    ("snappy.default.v1.one-row-groups.parquet", "snappy", "default", ONE_ROW_GROUPS),
]

# What DuckDB does with the columns, the same in every file.
COLUMNS = {
    "boolean_field": "OPTIONAL",
    "int32_field": "OPTIONAL INT32 annotated INT_32, not TIME_MILLIS (DuckDB's TIME is "
    "INT64 microseconds)",
    "int64_field": "REQUIRED LIST of an OPTIONAL element (three-level list)",
    "int96_field": "OPTIONAL BYTE_ARRAY holding the twelve bytes",
    "float_field": "OPTIONAL",
    "double_field": "OPTIONAL",
    "flba_field": "OPTIONAL BYTE_ARRAY holding the ten bytes",
}
STAND_INS = {"int96_field": "BYTE_ARRAY", "flba_field": "BYTE_ARRAY"}


def option_sql(value):
    return f"'{value}'" if isinstance(value, str) else str(value)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    con = duckdb.connect()
    # One thread keeps the row order and the row group boundaries fixed.
    con.execute("SET threads = 1")
    entries = []
    for name, codec, encoding, options in FILES:
        copy_options = {"FORMAT": "parquet", "COMPRESSION": codec, **options}
        sql_options = ", ".join(f"{k} {option_sql(v)}" for k, v in copy_options.items())
        path = os.path.join(out, name)
        quoted = path.replace("'", "''")
        con.execute(f"COPY ({ROWS}) TO '{quoted}' ({sql_options})")
        entries.append(
            {
                "file": name,
                "codec": codec.upper(),
                "encoding": encoding,
                "page_version": "1",
                "settings": options,
                "columns": COLUMNS,
                "missing": [],
                "stand_ins": STAND_INS,
            }
        )
    write_manifest(
        out,
        "duckdb",
        duckdb.__version__,
        "COPY (SELECT ... FROM range(500)) TO file (FORMAT parquet, COMPRESSION ..., "
        "...)",
        entries,
    )


if __name__ == "__main__":
    try:
        main()
    except duckdb.Error as e:
        sys.exit(f"duckdb: {str(e).splitlines()[0]}")
