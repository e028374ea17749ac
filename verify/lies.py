#!/usr/bin/python3
"""Makes Parquet files whose metadata lies, one lie per file, from control
files that hold every kind of metadata.

    python3 -m verify.lies --control verify/controls --output DIR
    python3 -m verify.lies --write-controls verify/controls   (needs pyarrow)

Each case takes a control file and changes one piece of its metadata (a
statistics' min, a column index entry, an offset index location, a bloom
filter's bitset, a page's CRC, a row group's num_rows...) so that it no
longer tells the truth about the data, which stays as it was; the project's
footer and page editor (scripts/lib/parquet_edit.py) lays the file out again
so that everything else stays consistent. DIR/lies.json lists each file with
the one finding `read-check --verify` must report for it: its kind (a lie,
or for loose bounds a notice), check, column and row group; the controls are
listed too, with none, and so are the files that change only what no reader
may trust (a page header grown past 64 kB by a field no reader knows).

The controls are committed: --write-controls writes them again with the
pinned pyarrow, whose writer offers every kind of metadata at once except
page header statistics beside a page index (it writes one or the other).
"""

import argparse
import copy
import json
import pathlib
import struct
import sys

from scripts.lib.parquet_edit import (  # the project's own footer and page editor
    BINARY,
    CC_OFFSET_INDEX_OFFSET,
    CI_BOUNDARY_ORDER,
    CI_DEFINITION_HISTOGRAMS,
    CI_MAX_VALUES,
    CI_MIN_VALUES,
    CI_NULL_COUNTS,
    CI_NULL_PAGES,
    CMD_ENCODINGS,
    CMD_SIZE_STATISTICS,
    CMD_STATISTICS,
    DP_NUM_VALUES,
    DP_STATISTICS,
    FMD_COLUMN_ORDERS,
    FMD_CREATED_BY,
    FMD_ROW_GROUPS,
    FMD_SCHEMA,
    I32,
    I64,
    OI_PAGE_LOCATIONS,
    PH_CRC,
    PH_DATA_V2,
    PH_TYPE,
    RG_NUM_ROWS,
    ST_MAX,
    ST_MAX_VALUE,
    ST_MIN,
    ST_MIN_VALUE,
    STRUCT,
    TRUE,
    V2_NUM_ROWS,
    Page,
    PageType,
    ParquetFile,
    Reader,
    Struct,
    encode,
)

HERE = pathlib.Path(__file__).resolve().parent

INDEXED = "indexed.parquet"  # page index, checksums, bloom filters, size statistics
PAGE_STATISTICS = "page-statistics.parquet"  # statistics in the page headers
FLOATS = "floats.parquet"  # -0.0, +0.0 and NaN; INT96 timestamps
# FLOATS' table with a page index (and so, from pyarrow, no page statistics).
FLOATS_INDEXED = "floats-indexed.parquet"

# Field ids this file edits beyond those parquet_edit names.
ST_NULL_COUNT, ST_DISTINCT_COUNT, ST_NAN_COUNT = 3, 4, 9
SE_CONVERTED_TYPE, UINT_32 = 6, 13
CO_IEEE_754_TOTAL_ORDER, CO_INT96_TIMESTAMP_ORDER = 2, 3
SS_UNENCODED_BYTES, SS_DEFINITION_HISTOGRAM = 1, 3
PL_OFFSET, PL_SIZE, PL_FIRST_ROW = 1, 2, 3
ASCENDING = 1
RLE_DICTIONARY = 8

UNKNOWN_FIELD = 100  # no PageHeader field has it

ROWS_PER_GROUP = 1000
ROWS_PER_PAGE = 100
FLOAT_ROWS = 100
# The INT96 column's timestamps: 2020-01-01 and every 7 hours after it, in
# nanoseconds since the epoch.
INT96_START = 1_577_836_800 * 10**9
INT96_STEP = 7 * 3600 * 10**9
# FLOATS' f holds 9 distinct values by their bytes (-0.0 and +0.0 apart, one
# NaN), 10 NaNs.
FLOAT_DISTINCT = 9
FLOAT_NANS = 10
ZEROS = [-0.0, 0.0, 1.0, 2.0]


def write_controls(folder):
    """The two controls, with pyarrow: two row groups of 1000 rows, pages of
    100 rows, columns of each kind the checks need (ascending ids, doubles in
    no order with nulls, dictionary-encoded strings with nulls, booleans)."""
    import pyarrow as pa
    import pyarrow.parquet as pq

    rows = 2 * ROWS_PER_GROUP
    table = pa.table(
        {
            "id": pa.array(range(rows), pa.int32()),
            "score": pa.array(
                [
                    None if i % 7 == 3 else ((i * 7919) % 1009) / 8.0
                    for i in range(rows)
                ],
                pa.float64(),
            ),
            "name": pa.array(
                [
                    None if i % 11 == 5 else f"name-{(i * 31) % 97:03d}"
                    for i in range(rows)
                ]
            ),
            "flag": pa.array([i % 3 == 0 for i in range(rows)]),
        }
    )
    folder.mkdir(parents=True, exist_ok=True)
    common = dict(
        row_group_size=ROWS_PER_GROUP,
        max_rows_per_page=ROWS_PER_PAGE,
        compression="none",
        use_dictionary=["name"],
        store_schema=False,
    )
    pq.write_table(
        table,
        folder / INDEXED,
        write_page_index=True,
        write_page_checksum=True,
        bloom_filter_options={
            "id": {"ndv": rows},
            "name": {"ndv": 100},
            "score": {"ndv": rows},
        },
        **common,
    )
    pq.write_table(table, folder / PAGE_STATISTICS, **common)
    # A FLOAT column of both zeros, NaN and nulls, and INT96 timestamps, for
    # the orders and counts floating point and INT96 statistics have.
    pattern = [-0.0, 0.0, float("nan"), None, 1.0, 2.0, 3.0, 4.0, -1.0, 5.5]
    floats = pa.table(
        {
            "f": pa.array([pattern[i % 10] for i in range(FLOAT_ROWS)], pa.float32()),
            # Zeros of both signs at the bottom of the column.
            "z": pa.array([ZEROS[i % 4] for i in range(FLOAT_ROWS)], pa.float32()),
            "ts": pa.array(
                [INT96_START + i * INT96_STEP for i in range(FLOAT_ROWS)],
                pa.timestamp("ns"),
            ),
        }
    )
    for name, indexed in ((FLOATS, False), (FLOATS_INDEXED, True)):
        pq.write_table(
            floats,
            folder / name,
            compression="none",
            write_page_index=indexed,
            use_deprecated_int96_timestamps=True,
            store_schema=False,
        )


# ---------------------------------------------------------------------------
# The lies

CASES = []  # (name, control, findings, uses, read_may_stop, maker)

# What a finding of the check must say of this libparquet's use of the
# metadata, where the check knows: its readers take every page by its
# header, none by the offset index or the column index's bounds.
USES = {
    "offset index": {"library_uses": False},
    "column index": {"library_uses": False},
}


def lie(
    name,
    control,
    check,
    column,
    row_group,
    kind="lie",
    also=(),
    read_may_stop=False,
    library_uses=None,
):
    """A case and the finding it must give; `also`: (kind, check, column,
    row group) of the others it must give beside it; `read_may_stop`: the
    library's reader may end the chunk early, at a page the format allows,
    and the read then fails (unreadable) with the same findings;
    `library_uses`, where given, is what the first finding must say of
    every release: whether its libparquet reads the metadata that lies."""

    def register(maker):
        findings = [(kind, check, column, row_group), *also]
        CASES.append((name, control, findings, library_uses, read_may_stop, maker))
        return maker

    return register


# Files that change nothing a reader may trust, and so must verify clean as
# their control does: (name, control, maker).
TRUTHS = []


def truth(name, control):
    def register(maker):
        TRUTHS.append((name, control, maker))
        return maker

    return register


def column_at(pf, name):
    schema_names = [c.meta.get(3).items[0].decode() for c in pf.chunks[0]]
    return schema_names.index(name)


def int32(value):
    return struct.pack("<i", value)


def chunk_statistics(pf, row_group, column):
    return pf.chunks[row_group][column].meta.get(CMD_STATISTICS)


def narrow_min(stats, value):
    """Both fields, the legacy min that older releases read and min_value:
    the lie is one whichever a reader takes (an INT32's orders agree)."""
    stats.set(ST_MIN, BINARY, value)
    stats.set(ST_MIN_VALUE, BINARY, value)


@lie(
    "chunk-min-narrowed",
    PAGE_STATISTICS,
    "chunk statistics",
    "id",
    1,
    library_uses=True,
)
def _(pf):
    # Row group 1 holds ids 1000 to 1999: a min of 1001 hides the row of 1000.
    narrow_min(chunk_statistics(pf, 1, column_at(pf, "id")), int32(1001))


@lie("chunk-null-count", PAGE_STATISTICS, "chunk statistics", "score", 0)
def _(pf):
    stats = chunk_statistics(pf, 0, column_at(pf, "score"))
    stats.set(ST_NULL_COUNT, I64, stats.get(ST_NULL_COUNT) + 1)


@lie("page-min-narrowed", PAGE_STATISTICS, "page statistics", "id", 0)
def _(pf):
    # Page 3 of row group 0 holds ids 300 to 399.
    page = pf.chunks[0][column_at(pf, "id")].data_pages[3]
    narrow_min(page.data_header.get(DP_STATISTICS), int32(301))


@lie("column-index-min-narrowed", INDEXED, "column index", "id", 0)
def _(pf):
    pf.chunks[0][column_at(pf, "id")].column_index.get(CI_MIN_VALUES).items[4] = int32(
        401
    )


@lie("column-index-loose-bounds", INDEXED, "column index", "id", 1, kind="notice")
def _(pf):
    # The last page holds ids 1900 to 1999; a min of 1850 is true, and still
    # ascending, but lets a reader skip less.
    pf.chunks[1][column_at(pf, "id")].column_index.get(CI_MIN_VALUES).items[9] = int32(
        1850
    )


@lie("null-pages", INDEXED, "column index", "score", 0)
def _(pf):
    index = pf.chunks[0][column_at(pf, "score")].column_index
    index.get(CI_NULL_PAGES).items[1] = TRUE
    index.get(CI_MIN_VALUES).items[1] = b""
    index.get(3).items[1] = b""


@lie("boundary-order", INDEXED, "column index", "score", 1)
def _(pf):
    # The scores' page bounds follow no order.
    pf.chunks[1][column_at(pf, "score")].column_index.set(
        CI_BOUNDARY_ORDER, I32, ASCENDING
    )


@lie("column-index-undecodable", INDEXED, "column index", "score", 0, kind="notice")
def _(pf):
    # boundary_order is required (parquet.thrift, ColumnIndex): the struct
    # without it decodes for no reader, this libparquet's included.
    pf.chunks[0][column_at(pf, "score")].column_index.remove(CI_BOUNDARY_ORDER)


@lie("offset-index-past-file", INDEXED, "offset index", "flag", 0, kind="notice")
def _(pf):
    # The index's length runs past the file's end (ColumnChunk's
    # offset_index_length), set once the editor has laid the file out.
    chunk = pf.chunks[0][column_at(pf, "flag")].column_chunk
    pf.edit_footer = lambda meta, layout: chunk.set(
        CC_OFFSET_INDEX_OFFSET + 1, I32, layout["footer_start"]
    )


@lie("offset-index-moved", INDEXED, "offset index", "name", 0)
def _(pf):
    pf.move_location = (0, column_at(pf, "name"), 2, 3)


@lie("first-row-shifted", INDEXED, "offset index", "flag", 1)
def _(pf):
    location = (
        pf.chunks[1][column_at(pf, "flag")].offset_index.get(OI_PAGE_LOCATIONS).items[5]
    )
    location.set(PL_FIRST_ROW, I64, location.get(PL_FIRST_ROW) + 1)


@lie("bloom-filter-cleared", INDEXED, "bloom filter", "name", 1)
def _(pf):
    chunk = pf.chunks[1][column_at(pf, "name")]
    for i, (offset, kind, owner, raw) in enumerate(pf.tail):
        if owner is chunk and kind == "bloom_filter":
            reader = Reader(raw)
            reader.struct()  # the BloomFilterHeader; the bitset follows it
            pf.tail[i] = (
                offset,
                kind,
                owner,
                raw[: reader.pos] + bytes(len(raw) - reader.pos),
            )


def replace_bloom_filter(pf, row_group, column, change):
    """The chunk's filter as change(header, bitset) gives it back, the header
    a Struct."""
    chunk = pf.chunks[row_group][column_at(pf, column)]
    for i, (offset, kind, owner, raw) in enumerate(pf.tail):
        if owner is chunk and kind == "bloom_filter":
            reader = Reader(raw)
            header = reader.struct()
            header, bitset = change(header, raw[reader.pos :])
            pf.tail[i] = (offset, kind, owner, encode(header) + bitset)
            return
    raise ValueError(f"no bloom filter in {column} row group {row_group}")


def empty_unions(header):
    """The BloomFilterHeader's algorithm, hash and compression (fields 2 to
    4) each an empty union, as a writer seen in the wild writes them."""
    for field in (2, 3, 4):
        header.set(field, STRUCT, Struct([]))
    return header


@lie(
    "bloom-header-empty-unions",
    INDEXED,
    "bloom filter",
    "score",
    1,
    kind="notice",
)
def _(pf):
    # The bitset holds every value: the header alone is wrong.
    replace_bloom_filter(pf, 1, "score", lambda h, bits: (empty_unions(h), bits))


@lie(
    "bloom-header-empty-unions-values-missing",
    INDEXED,
    "bloom filter",
    "id",
    0,
    also=[("notice", "bloom filter", "id", 0)],
)
def _(pf):
    # A quarter of the blocks cleared: some of the ids test negative, where
    # the library refuses the header and never probes them.
    def change(header, bits):
        quarter = len(bits) // 4 // 32 * 32
        return empty_unions(header), bytes(quarter) + bits[quarter:]

    replace_bloom_filter(pf, 0, "id", change)


@lie("bloom-header-num-bytes", INDEXED, "bloom filter", "name", 0, kind="notice")
def _(pf):
    # numBytes no whole number of 32-byte blocks: the bitset cannot be
    # probed, and no more is said of it.
    def change(header, bits):
        header.set(1, I32, len(bits) - 1)
        return header, bits

    replace_bloom_filter(pf, 0, "name", change)


@lie("crc-changed", INDEXED, "page checksum", "flag", 0)
def _(pf):
    header = pf.chunks[0][column_at(pf, "flag")].data_pages[6].header
    header.set(PH_CRC, I32, header.get(PH_CRC) ^ 0x10)


@lie("unencoded-bytes", INDEXED, "size statistics", "name", 0)
def _(pf):
    sizes = pf.chunks[0][column_at(pf, "name")].meta.get(CMD_SIZE_STATISTICS)
    sizes.set(SS_UNENCODED_BYTES, I64, sizes.get(SS_UNENCODED_BYTES) - 7)


@lie("level-histogram", INDEXED, "size statistics", "score", 1)
def _(pf):
    histogram = (
        pf.chunks[1][column_at(pf, "score")]
        .meta.get(CMD_SIZE_STATISTICS)
        .get(SS_DEFINITION_HISTOGRAM)
        .items
    )
    histogram[0] += 1
    histogram[1] -= 1


@lie("row-group-rows", PAGE_STATISTICS, "counts", "id", 1)
def _(pf):
    rg = pf.meta.get(FMD_ROW_GROUPS).items[1]
    rg.set(RG_NUM_ROWS, I64, rg.get(RG_NUM_ROWS) - 1)
    # The file's count stays the truth: the row group alone lies.


@lie("encoding-missing", PAGE_STATISTICS, "encodings", "name", 0)
def _(pf):
    encodings = pf.chunks[0][column_at(pf, "name")].meta.get(CMD_ENCODINGS)
    encodings.items = [e for e in encodings.items if e != RLE_DICTIONARY]


def counts_only(stats):
    """A page header's statistics with the counts alone, no bounds."""
    for field in (ST_MAX, ST_MIN, ST_MAX_VALUE, ST_MIN_VALUE):
        stats.remove(field)


def declare_order(pf, column, order):
    """The footer's ColumnOrder of a column: a union of empty structs."""
    pf.meta.get(FMD_COLUMN_ORDERS).items[column] = Struct([[order, STRUCT, Struct()]])


def as_uint32(pf, column):
    """The column annotated UINT_32: its TYPE_ORDER becomes unsigned."""
    leaves = [e for e in pf.meta.get(FMD_SCHEMA).items if not e.has(5)]
    leaves[column].set(SE_CONVERTED_TYPE, I32, UINT_32)


def int96(nanoseconds):
    """An INT96 timestamp's plain bytes: nanoseconds of the day, then the
    Julian day."""
    days, nanos = divmod(nanoseconds, 86400 * 10**9)
    return struct.pack("<qi", nanos, days + 2_440_588)


def int96_statistics(pf, low):
    """ts's chunk statistics in INT96_TIMESTAMP_ORDER, from its `low`th
    value to its last (the writer gives INT96 none)."""
    column = column_at(pf, "ts")
    declare_order(pf, column, CO_INT96_TIMESTAMP_ORDER)
    stats = Struct()
    stats.set(ST_NULL_COUNT, I64, 0)
    stats.set(ST_MAX_VALUE, BINARY, int96(INT96_START + (FLOAT_ROWS - 1) * INT96_STEP))
    stats.set(ST_MIN_VALUE, BINARY, int96(INT96_START + low * INT96_STEP))
    pf.chunks[0][column].meta.set(CMD_STATISTICS, STRUCT, stats)


@lie("uint-min-narrowed", PAGE_STATISTICS, "chunk statistics", "id", 1)
def _(pf):
    # TYPE_ORDER of a UINT_32 column: the library's unsigned comparator.
    column = column_at(pf, "id")
    as_uint32(pf, column)
    chunk_statistics(pf, 1, column).set(ST_MIN_VALUE, BINARY, int32(1001))


@lie("legacy-min-narrowed", PAGE_STATISTICS, "chunk statistics", "id", 1)
def _(pf):
    # The legacy min of an unsigned column, which libparquet ignores; the
    # format has it by signed comparison (parquet.thrift, Statistics).
    column = column_at(pf, "id")
    as_uint32(pf, column)
    chunk_statistics(pf, 1, column).set(ST_MIN, BINARY, int32(1001))


@lie(
    "distrusted-writer-min-narrowed",
    PAGE_STATISTICS,
    "chunk statistics",
    "name",
    0,
    library_uses=False,
)
def _(pf):
    # libparquet drops a string column's statistics from parquet-mr before
    # 1.8.0; other readers may not.
    pf.meta.set(FMD_CREATED_BY, BINARY, b"parquet-mr version 1.6.0 (build 0)")
    chunk_statistics(pf, 0, column_at(pf, "name")).set(
        ST_MIN_VALUE, BINARY, b"name-001"
    )


@lie("page-null-count-counts-only", PAGE_STATISTICS, "page statistics", "score", 0)
def _(pf):
    stats = (
        pf.chunks[0][column_at(pf, "score")]
        .data_pages[2]
        .data_header.get(DP_STATISTICS)
    )
    counts_only(stats)
    stats.set(ST_NULL_COUNT, I64, stats.get(ST_NULL_COUNT) + 1)


def page_distinct(pf, count):
    # Page 4 of id holds ids 400 to 499: 100 distinct values.
    stats = (
        pf.chunks[0][column_at(pf, "id")].data_pages[4].data_header.get(DP_STATISTICS)
    )
    counts_only(stats)
    stats.set(ST_DISTINCT_COUNT, I64, count)


@lie("page-distinct-count", PAGE_STATISTICS, "page statistics", "id", 0)
def _(pf):
    page_distinct(pf, 99)


@truth("page-distinct-count-true", PAGE_STATISTICS)
def _(pf):
    page_distinct(pf, 100)


@lie("ieee-order-min-narrowed", FLOATS, "chunk statistics", "f", 0)
def _(pf):
    # f's least value is -1.0; min_value -0.5 in IEEE_754_TOTAL_ORDER, which
    # libparquet does not know, hides it. The legacy min stays true.
    column = column_at(pf, "f")
    declare_order(pf, column, CO_IEEE_754_TOTAL_ORDER)
    chunk_statistics(pf, 0, column).set(ST_MIN_VALUE, BINARY, struct.pack("<f", -0.5))


@lie("ieee-order-column-index-min-narrowed", FLOATS_INDEXED, "column index", "f", 0)
def _(pf):
    # The same narrowed min, in the column index's one page: the page's
    # bounds are judged in the declared order too.
    column = column_at(pf, "f")
    declare_order(pf, column, CO_IEEE_754_TOTAL_ORDER)
    pf.chunks[0][column].column_index.get(CI_MIN_VALUES).items[0] = struct.pack(
        "<f", -0.5
    )


@truth("ieee-order", FLOATS)
def _(pf):
    declare_order(pf, column_at(pf, "f"), CO_IEEE_754_TOTAL_ORDER)


@lie("ieee-order-column-index-zero-min", FLOATS_INDEXED, "column index", "z", 0)
def _(pf):
    # z's page runs from -0.0; a min of +0.0 is true under TYPE_ORDER, whose
    # comparator takes both zeros as one, and narrows it in totalOrder.
    column = column_at(pf, "z")
    declare_order(pf, column, CO_IEEE_754_TOTAL_ORDER)
    pf.chunks[0][column].column_index.get(CI_MIN_VALUES).items[0] = struct.pack(
        "<f", 0.0
    )


@truth("ieee-order-column-index", FLOATS_INDEXED)
def _(pf):
    declare_order(pf, column_at(pf, "f"), CO_IEEE_754_TOTAL_ORDER)


def zero_bounds(pf, min_value, max_value):
    """z's bounds (legacy and min_value, max_value alike) set to zeros."""
    stats = chunk_statistics(pf, 0, column_at(pf, "z"))
    for field, value in ((ST_MIN, min_value), (ST_MIN_VALUE, min_value)):
        stats.set(field, BINARY, struct.pack("<f", value))
    for field in (ST_MAX, ST_MAX_VALUE):
        stats.set(field, BINARY, struct.pack("<f", max_value))


@truth("type-order-zero-bounds", FLOATS)
def _(pf):
    # parquet.thrift, ColumnOrder: under TYPE_ORDER a +0.0 min may stand for
    # -0.0 and a -0.0 max for +0.0; z runs from -0.0 to 2.0.
    zero_bounds(pf, 0.0, 2.0)


@lie("ieee-order-zero-min", FLOATS, "chunk statistics", "z", 0)
def _(pf):
    # Under IEEE_754_TOTAL_ORDER -0.0 is less than +0.0: a +0.0 min hides it.
    declare_order(pf, column_at(pf, "z"), CO_IEEE_754_TOTAL_ORDER)
    zero_bounds(pf, 0.0, 2.0)


@lie("int96-order-min-narrowed", FLOATS, "chunk statistics", "ts", 0)
def _(pf):
    int96_statistics(pf, 1)


@truth("int96-order", FLOATS)
def _(pf):
    int96_statistics(pf, 0)


def float_counts(pf, **fields):
    stats = chunk_statistics(pf, 0, column_at(pf, "f"))
    for field, value in fields.items():
        stats.set(
            {"distinct": ST_DISTINCT_COUNT, "nans": ST_NAN_COUNT}[field], I64, value
        )


@truth("distinct-count-by-bytes", FLOATS)
def _(pf):
    float_counts(pf, distinct=FLOAT_DISTINCT, nans=FLOAT_NANS)


@lie("distinct-count-zeros-as-one", FLOATS, "chunk statistics", "f", 0, kind="notice")
def _(pf):
    # -0.0 and +0.0 counted as one value: no lie, and the notice names it.
    float_counts(pf, distinct=FLOAT_DISTINCT - 1)


@lie("distinct-count-off", FLOATS, "chunk statistics", "f", 0)
def _(pf):
    float_counts(pf, distinct=FLOAT_DISTINCT + 1)


@lie("nan-count-off", FLOATS, "chunk statistics", "f", 0, library_uses=False)
def _(pf):
    float_counts(pf, nans=FLOAT_NANS - 1)


def append_empty_page(chunk, before=None):
    """A version 1 data page of no entries after the chunk's last (or
    before its data page `before`, in a chunk without a page index): its
    definition levels' length (0) alone. The format asks no entry of a data
    page; with the page last, a reader that takes it for the chunk's end
    loses nothing. Where the chunk has a page index, the page gets its
    entries there: a page of nulls only, of no row, whose location starts
    where the page before ends (its first_row_index, which the caller sets).
    Returns the new location, or None."""
    last = chunk.data_pages[-1]
    header = copy.deepcopy(last.header)
    header.get(5).set(DP_NUM_VALUES, I32, 0)
    header.get(5).remove(DP_STATISTICS)
    page = Page(header, b"")
    page.set_payload(bytes(4))
    if before is not None:
        chunk.pages.insert(chunk.pages.index(chunk.data_pages[before]), page)
        return None
    chunk.pages.append(page)
    if chunk.column_index is not None:
        index = chunk.column_index
        index.get(CI_NULL_PAGES).items.append(TRUE)
        index.get(CI_MIN_VALUES).items.append(b"")
        index.get(CI_MAX_VALUES).items.append(b"")
        index.get(CI_NULL_COUNTS).items.append(0)
        if index.has(CI_DEFINITION_HISTOGRAMS):
            index.get(CI_DEFINITION_HISTOGRAMS).items.extend([0, 0])
    if chunk.offset_index is None:
        return None
    location = copy.deepcopy(chunk.offset_index.get(OI_PAGE_LOCATIONS).items[-1])
    chunk.offset_index.get(OI_PAGE_LOCATIONS).items.append(location)
    return location


@lie("empty-data-page", PAGE_STATISTICS, "counts", "id", 1, kind="notice")
def _(pf):
    # Allowed by the format, refused by some readers: a notice, and no lie.
    append_empty_page(pf.chunks[1][column_at(pf, "id")])


NOTICE_ID_1 = ("notice", "counts", "id", 1)


@lie("empty-page-inside", PAGE_STATISTICS, "counts", "id", 0, "notice", (), True)
def _(pf):
    # Before page 5 of 10: a reader that takes the page for the chunk's end
    # reads none of the 500 entries after it. The counts stay true.
    append_empty_page(pf.chunks[0][column_at(pf, "id")], before=5)


@lie(
    "empty-v2-page-rows",
    PAGE_STATISTICS,
    "counts",
    "id",
    1,
    also=[NOTICE_ID_1],
    read_may_stop=True,
)
def _(pf):
    # A version 2 header of no entries that counts a row: its counts are a
    # lie wherever the reader stops (its own rule, parquet.thrift's
    # DataPageHeaderV2), beside the notice of the page.
    chunk = pf.chunks[1][column_at(pf, "id")]
    header = Struct()
    header.set(PH_TYPE, I32, PageType.DATA_PAGE_V2)
    v2 = Struct()
    for fid in range(1, 7):  # num_values, num_nulls, num_rows, encoding, ...
        v2.set(fid, I32, 0)
    v2.set(V2_NUM_ROWS, I32, 1)
    header.set(PH_DATA_V2, STRUCT, v2)
    page = Page(header, b"")
    page.set_payload(b"")
    chunk.pages.insert(chunk.pages.index(chunk.data_pages[5]), page)


@lie(
    "empty-page-first-row",
    INDEXED,
    "offset index",
    "id",
    0,
    also=[("notice", "counts", "id", 0)],
)
def _(pf):
    # The empty page's location repeats the first row of the page before
    # (900) where 1000 rows come before it: parquet.thrift's OffsetIndex has
    # first_row_index rise from page to page.
    location = append_empty_page(pf.chunks[0][column_at(pf, "id")])
    location.set(PL_FIRST_ROW, I64, ROWS_PER_GROUP - ROWS_PER_PAGE)


@truth("page-header-past-64-kib", INDEXED)
def _(pf):
    # A field of an id no reader knows, which Thrift readers skip: the page
    # header grows to 100 kB, more than read-check reads of a chunk at once.
    page = pf.chunks[0][column_at(pf, "name")].data_pages[2]
    page.header.set(UNKNOWN_FIELD, BINARY, b"\0" * 100_000)


def write(pf):
    """The file laid out again; an offset index location moved last, after
    the editor has put every location where its page is."""
    moved = getattr(pf, "move_location", None)
    edit_footer = getattr(pf, "edit_footer", None)
    if moved is None:
        return pf.write(edit_footer)
    row_group, column, page, by = moved
    chunk = pf.chunks[row_group][column]
    original = pf._move_page_locations

    def move_then_forge(c):
        original(c)
        if c is chunk:
            location = c.offset_index.get(OI_PAGE_LOCATIONS).items[page]
            location.set(PL_OFFSET, I64, location.get(PL_OFFSET) + by)

    pf._move_page_locations = move_then_forge
    return pf.write(edit_footer)


def generate(control_dir, output):
    output.mkdir(parents=True, exist_ok=True)
    listing = []
    for control in (INDEXED, PAGE_STATISTICS, FLOATS, FLOATS_INDEXED):
        (output / f"control.{control}").write_bytes(
            (control_dir / control).read_bytes()
        )
        listing.append({"file": f"control.{control}", "findings": []})
    for name, control, maker in TRUTHS:
        pf = ParquetFile((control_dir / control).read_bytes())
        maker(pf)
        (output / f"{name}.parquet").write_bytes(write(pf))
        listing.append({"file": f"{name}.parquet", "control": control, "findings": []})
    for name, control, findings, uses, read_may_stop, maker in CASES:
        pf = ParquetFile((control_dir / control).read_bytes())
        maker(pf)
        (output / f"{name}.parquet").write_bytes(write(pf))
        listing.append(
            {
                "file": f"{name}.parquet",
                "control": control,
                "findings": [
                    {
                        "kind": k,
                        "check": c,
                        "column": col,
                        "row_group": rg,
                        **USES.get(c, {}),
                    }
                    | ({} if uses is None or i else {"library_uses": uses})
                    for i, (k, c, col, rg) in enumerate(findings)
                ],
                **({"read_may_stop": True} if read_may_stop else {}),
            }
        )
    (output / "lies.json").write_text(json.dumps(listing, indent=1) + "\n")
    return listing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--control", type=pathlib.Path, default=HERE / "controls")
    parser.add_argument("--output", type=pathlib.Path)
    parser.add_argument("--write-controls", type=pathlib.Path, metavar="DIR")
    args = parser.parse_args()
    if args.write_controls:
        write_controls(args.write_controls)
        return 0
    if not args.output:
        parser.error("--output DIR is needed")
    listing = generate(args.control, args.output)
    print(f"{len(listing)} files in {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
