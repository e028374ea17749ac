"""Writes the example columns with ClickHouse's own Parquet writer, in-process
through chdb.

Usage: write_files.py OUTDIR

Each file is one SELECT ... FROM numbers(500) INTO OUTFILE ... FORMAT Parquet
with its output_format_parquet_* settings. ClickHouse writes version 1 data
pages only, PLAIN or RLE_DICTIONARY (a column whose dictionary outgrows
max_dictionary_size is written PLAIN whole); its settings choose the codec,
the page and row group sizes, the dictionary, page CRCs, the page index,
bloom filters and whether FixedString is FIXED_LEN_BYTE_ARRAY.
"""

import os
import sys

import chdb

from interop.writers.manifest import write_manifest

# ClickHouse has no INT96 and its Time types are not written to Parquet: the
# twelve bytes go out as a FixedString(12) and int32_field as a plain Int32.
# char() builds the bytes one by one, little-endian words included. The
# Float32 product is computed in double, where it is exact, then rounded
# once to single precision: the same value as a single-precision product.
ROWS = """
SELECT
    toBool(number % 2 = 0) AS boolean_field,
    toInt32(number) AS int32_field,
    [toInt64(2 * number) * 1000000000000,
     toInt64(2 * number + 1) * 1000000000000] AS int64_field,
    toFixedString(char(number % 256, intDiv(number, 256), 0, 0,
                       (number + 1) % 256, intDiv(number + 1, 256), 0, 0,
                       (number + 2) % 256, intDiv(number + 2, 256), 0, 0),
                  12) AS int96_field,
    toFloat32(toFloat32(number) * toFloat32(1.1)) AS float_field,
    toFloat64(number) * 1.1111111 AS double_field,
    if(number % 2 = 0, concat('parquet', leftPad(toString(number), 3, '0')),
       NULL) AS ba_field,
    toFixedString(repeat(char(number % 256), 10), 10) AS flba_field
FROM numbers(500)
ORDER BY number
"""

# ClickHouse's codec names and the Parquet codec each writes ("lz4" is LZ4_RAW).
CODECS = {
    "none": "UNCOMPRESSED",
    "snappy": "SNAPPY",
    "gzip": "GZIP",
    "brotli": "BROTLI",
    "zstd": "ZSTD",
    "lz4": "LZ4_RAW",
}
PLAIN = {"output_format_parquet_max_dictionary_size": 0}
# Page size is checked every batch_size rows: 20-row pages.
SMALL_PAGES = {
    "output_format_parquet_data_page_size": 80,
    "output_format_parquet_batch_size": 20,
}

# (file name, ClickHouse codec, encoding asked for, settings)
FILES = [
    (f"{parquet.lower()}.default.v1.parquet", codec, "default", {})
    for codec, parquet in CODECS.items()
] + [
    ("snappy.plain.v1.parquet", "snappy", "PLAIN", PLAIN),
    ("snappy.default.v1.small-pages.parquet", "snappy", "default", SMALL_PAGES),
    (
        "snappy.plain.v1.small-pages.parquet",
        "snappy",
        "PLAIN",
        {**PLAIN, **SMALL_PAGES},
    ),
    (
        "snappy.default.v1.row-groups.parquet",
        "snappy",
        "default",
        {"output_format_parquet_row_group_size": 100},
    ),
    (
        "snappy.default.v1.no-checksums.parquet",
        "snappy",
        "default",
        {"output_format_parquet_write_checksums": 0},
    ),
    (
        "snappy.default.v1.no-page-index.parquet",
        "snappy",
        "default",
        {"output_format_parquet_write_page_index": 0},
    ),
    (
        "snappy.default.v1.no-bloom-filter.parquet",
        "snappy",
        "default",
        {"output_format_parquet_write_bloom_filter": 0},
    ),
    (
        "snappy.default.v1.binary-strings.parquet",
        "snappy",
        "default",
        {"output_format_parquet_string_as_string": 0},
    ),
    # FixedString written as BYTE_ARRAY would be annotated String too, which
    # arbitrary bytes are not: both settings together give plain BYTE_ARRAYs.
    (
        "snappy.default.v1.fixed-string-as-binary.parquet",
        "snappy",
        "default",
        {
            "output_format_parquet_fixed_string_as_fixed_byte_array": 0,
            "output_format_parquet_string_as_string": 0,
        },
    ),
]

COLUMNS = {
    "int32_field": "INT32 without TIME_MILLIS",
    "int64_field": "LIST of a REQUIRED element (three-level list)",
    "int96_field": "FIXED_LEN_BYTE_ARRAY(12) holding the twelve bytes",
    "ba_field": "BYTE_ARRAY annotated String",
}


def describe(settings):
    """The columns and stand-ins of a file written with these settings."""
    columns, stand_ins = dict(COLUMNS), {"int96_field": "FIXED_LEN_BYTE_ARRAY"}
    if settings.get("output_format_parquet_string_as_string") == 0:
        del columns["ba_field"]
    if settings.get("output_format_parquet_fixed_string_as_fixed_byte_array") == 0:
        columns["int96_field"] = "BYTE_ARRAY holding the twelve bytes"
        columns["flba_field"] = "BYTE_ARRAY holding the ten bytes"
        stand_ins = {"int96_field": "BYTE_ARRAY", "flba_field": "BYTE_ARRAY"}
    return columns, stand_ins


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: write_files.py OUTDIR")
    out = sys.argv[1]
    entries = []
    for name, codec, encoding, settings in FILES:
        path = os.path.join(out, name)
        all_settings = {"output_format_parquet_compression_method": codec, **settings}
        sql_settings = ", ".join(f"{k} = {v!r}" for k, v in all_settings.items())
        quoted = path.replace("\\", "\\\\").replace("'", "\\'")
        chdb.query(
            f"{ROWS} INTO OUTFILE '{quoted}' TRUNCATE FORMAT Parquet SETTINGS "
            f"{sql_settings}"
        )
        columns, stand_ins = describe(settings)
        entries.append(
            {
                "file": name,
                "codec": CODECS[codec],
                "encoding": encoding,
                "page_version": "1",
                "settings": all_settings,
                "columns": columns,
                "missing": [],
                "stand_ins": stand_ins,
            }
        )
    write_manifest(
        out,
        "chdb",
        f"{chdb.__version__} (ClickHouse {chdb.engine_version})",
        'chdb.query("SELECT ... FROM numbers(500) INTO OUTFILE file FORMAT Parquet '
        'SETTINGS ...")',
        entries,
    )


if __name__ == "__main__":
    try:
        main()
    except chdb.ChdbError as e:
        sys.exit(f"chdb: {str(e).splitlines()[0]}")
