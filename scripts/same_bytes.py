#!/usr/bin/env python3
"""Tells whether a Parquet file has the same bytes as a reference file, and
if not, where they first differ: the first column chunk, its first page (its
header or its data) and the rows whose values differ, or else the part of
the file after the column chunks (page indexes, footer).

    python3 -m scripts.same_bytes REFERENCE FILE

Exit status 0: same bytes; 1: they differ (the report follows the first
line); 2: a file could not be read as Parquet (one line). Needs fastparquet
(the page headers) and DuckDB (the values), as in tests/requirements.txt.
"""

import struct
import sys

import duckdb
import fastparquet
from fastparquet import encoding, parquet_thrift
from fastparquet.cencoding import ThriftObject

MAX_VALUES_SHOWN = 10
PAGE_TYPES = {
    number: name
    for name, number in vars(parquet_thrift.PageType).items()
    if isinstance(number, int)
}


class Unreadable(Exception):
    pass


def footer(path):
    try:
        return fastparquet.ParquetFile(path).fmd
    except Exception as error:  # fastparquet raises many kinds
        raise Unreadable(f"{path}: not a readable Parquet file ({error})") from error


def chunk_span(column):
    meta = column.meta_data
    start = meta.data_page_offset
    if meta.dictionary_page_offset is not None:
        start = min(start, meta.dictionary_page_offset)
    return start, start + meta.total_compressed_size


def pages(chunk):
    """(header, header bytes, data bytes) of each page of a column chunk."""
    stream = encoding.NumpyIO(chunk)
    result = []
    while stream.tell() < len(chunk):
        start = stream.tell()
        header = ThriftObject.from_buffer(stream, "PageHeader")
        data_start = stream.tell()
        data_end = data_start + header.compressed_page_size
        result.append((header, chunk[start:data_start], chunk[data_start:data_end]))
        stream.seek(data_end)
    return result


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b, strict=False)):
        if x != y:
            return i
    return min(len(a), len(b))


def comparable(value):
    # Floats by their bits: -0.0 and 0.0 differ, NaN equals itself.
    if isinstance(value, float):
        return struct.pack("<d", value)
    if isinstance(value, list):
        return [comparable(v) for v in value]
    return value


def differing_values(reference, other, name):
    query = f'SELECT "{name}" FROM read_parquet(?)'
    with duckdb.connect() as connection:
        ref_rows = connection.execute(query, [reference]).fetchall()
        rows = connection.execute(query, [other]).fetchall()
    lines = []
    for row in range(max(len(ref_rows), len(rows))):
        ref_value = ref_rows[row][0] if row < len(ref_rows) else "(no row)"
        value = rows[row][0] if row < len(rows) else "(no row)"
        if comparable(ref_value) != comparable(value):
            lines.append(f"  row {row}: {ref_value!r} in the reference, {value!r} here")
    if len(lines) > MAX_VALUES_SHOWN:
        more = len(lines) - MAX_VALUES_SHOWN
        lines = lines[:MAX_VALUES_SHOWN] + [f"  and {more} more rows"]
    return lines or ["  no value differs (the encoding does)"]


def fields_that_differ(a, b, prefix=""):
    """Dotted names of the footer fields whose values differ."""
    if isinstance(a, dict) and isinstance(b, dict):
        names = []
        for key in a.keys() | b.keys():
            names += fields_that_differ(a.get(key), b.get(key), f"{prefix}{key}.")
        return sorted(names)
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        names = []
        for i, (x, y) in enumerate(zip(a, b, strict=True)):
            names += fields_that_differ(x, y, f"{prefix}{i}.")
        return names
    return [] if a == b else [prefix.rstrip(".")]


def chunk_report(reference, other, row_group, index, ref_chunk, chunk, name):
    lines = [
        f"first difference in column chunk {index} ({name}) of row group {row_group}"
    ]
    ref_pages, its_pages = pages(ref_chunk), pages(chunk)
    for number, (ref_page, page) in enumerate(zip(ref_pages, its_pages, strict=False)):
        if ref_page[1:] == page[1:]:
            continue
        kind = PAGE_TYPES.get(ref_page[0].type, ref_page[0].type)
        if ref_page[1] != page[1]:
            fields = fields_that_differ(ref_page[0]._asdict(), page[0]._asdict())
            lines.append(
                f"  page {number} ({kind}): its header differs "
                f"in {', '.join(fields) or 'its encoding'}"
            )
        else:
            at = first_difference(ref_page[2], page[2])
            lines.append(
                f"  page {number} ({kind}): its data differs "
                f"from byte {at} of {len(ref_page[2])}"
            )
        break
    else:
        lines.append(
            f"  {len(ref_pages)} pages in the reference, {len(its_pages)} here"
        )
    lines.append(f"  values of {name} that differ:")
    return lines + differing_values(reference, other, name)


def compare(reference, other):
    with open(reference, "rb") as f:
        ref_bytes = f.read()
    with open(other, "rb") as f:
        its_bytes = f.read()
    ref_footer, its_footer = footer(reference), footer(other)
    if ref_bytes == its_bytes:
        return 0, [f"same bytes: {other} is {reference} ({len(ref_bytes):,} bytes)"]
    lines = [
        f"{other} ({len(its_bytes):,} bytes) differs from {reference} "
        f"({len(ref_bytes):,} bytes) from byte "
        f"{first_difference(ref_bytes, its_bytes)} on"
    ]
    end = 0
    for group, (ref_group, its_group) in enumerate(
        zip(ref_footer.row_groups, its_footer.row_groups, strict=False)
    ):
        for index, (ref_col, its_col) in enumerate(
            zip(ref_group.columns, its_group.columns, strict=False)
        ):
            ref_span, its_span = chunk_span(ref_col), chunk_span(its_col)
            end = max(end, ref_span[1])
            ref_chunk = ref_bytes[slice(*ref_span)]
            chunk = its_bytes[slice(*its_span)]
            if ref_span != its_span or ref_chunk != chunk:
                name = ".".join(ref_col.meta_data.path_in_schema)
                return 1, lines + chunk_report(
                    reference, other, group, index, ref_chunk, chunk, name
                )
    fields = fields_that_differ(ref_footer._asdict(), its_footer._asdict())
    if fields:
        lines.append(
            "every column chunk is the same; the footer differs in " + ", ".join(fields)
        )
    else:
        lines.append(
            f"every column chunk and every footer field is the "
            f"same; the bytes after the column chunks (from byte "
            f"{end}: page indexes, footer) differ"
        )
    return 1, lines


def main(arguments):
    if len(arguments) != 2:
        print("usage: same_bytes.py REFERENCE FILE", file=sys.stderr)
        return 2
    try:
        status, lines = compare(*arguments)
    except Exception as error:  # any unreadable input: one line, no trace
        print(f"same_bytes.py: {error}", file=sys.stderr)
        return 2
    print("\n".join(lines))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
