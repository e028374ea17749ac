#!/usr/bin/python3
"""Makes hostile Parquet files from well-formed ones the library wrote.

    python3 -m hostile.generate --control DIR --output DIR [--seed N] [--only PREFIX]
    python3 -m hostile.generate --control DIR --self-test

Each class takes one control file (written by `capability-check --keep`),
changes one thing in it — a forged count or size in a page header, an offset
in the footer, a decompression bomb in place of a page, a Thrift container
declaring more elements than follow, a schema nested 100,000 deep — and
writes OUTDIR/CLASS.parquet. Everything the change moves (page offsets, the
column chunk's sizes, the footer length) is computed again, so that the one
intended fault is the only one. OUTDIR/classes.json lists the classes in a
fixed order, and a class `control.STEM` per control file used: that file
unchanged, so that a table can show the controls read.

The footer and the page headers are read and written by the project's
footer and page editor (scripts/lib/parquet_edit.py); a field it does not
know is kept as parsed and written back. --self-test reads and writes again
every control file's footer and page headers and the file as a whole, and
fails if one byte differs.

The output is the same bytes on every run (with the same Brotli library):
the few choices that vary (which dictionary indices go out of range) come
from --seed, whose default is fixed. Bombs are written from short repeated
codec blocks, never from a buffer of their inflated size.
"""

import argparse
import functools
import itertools
import json
import pathlib
import random
import shutil
import struct
import sys
import zlib

# The project's own footer and page editor.
from scripts.lib.parquet_edit import (
    BINARY,
    CC_META,
    CI_DEFINITION_HISTOGRAMS,
    CI_MAX_VALUES,
    CI_MIN_VALUES,
    CI_NULL_COUNTS,
    CI_NULL_PAGES,
    CMD_CODEC,
    CMD_DATA_PAGE_OFFSET,
    CMD_DICTIONARY_PAGE_OFFSET,
    CMD_NUM_VALUES,
    CMD_PATH,
    CMD_SIZE_STATISTICS,
    CMD_STATISTICS,
    CMD_TOTAL_COMPRESSED,
    DICT_NUM_VALUES,
    DP_ENCODING,
    DP_NUM_VALUES,
    DP_STATISTICS,
    FMD_COLUMN_ORDERS,
    FMD_CREATED_BY,
    FMD_KV,
    FMD_NUM_ROWS,
    FMD_ROW_GROUPS,
    FMD_SCHEMA,
    I32,
    I32_MAX,
    I64,
    LIST,
    MAGIC,
    MAP,
    OI_PAGE_LOCATIONS,
    OI_UNENCODED_BYTES,
    PH_COMPRESSED,
    PH_TYPE,
    PH_UNCOMPRESSED,
    REQUIRED,
    RG_COLUMNS,
    RG_NUM_ROWS,
    SE_NAME,
    SE_NUM_CHILDREN,
    SE_REPETITION,
    SE_TYPE,
    SET,
    ST_MAX,
    ST_MAX_VALUE,
    ST_MIN,
    ST_MIN_VALUE,
    STOP,
    STRUCT,
    V2_DEF_LENGTH,
    V2_NUM_NULLS,
    V2_NUM_ROWS,
    V2_NUM_VALUES,
    Codec,
    PageType,
    ParquetFile,
    Raw,
    Reader,
    Struct,
    T,
    ThriftError,
    TList,
    TMap,
    bit_packed,
    delta_binary_packed,
    delta_binary_packed_decode,
    encode,
    encode_value,
    field_header,
    forged_list,
    forged_string,
    hybrid_decode,
    list_header,
    rle_run,
    varint,
)

# ---------------------------------------------------------------------------
# Decompression bombs: streams of zeros, each written from the codec's
# longest repeat, so that none is ever held at its inflated size.

BOMB_TARGET = 2_000_000_000  # inflated bytes: near 2 GB, under the i32 page size limit


class BitWriter:
    """Deflate's bit order: fields from their lowest bit, Huffman codes from
    their highest, packed into bytes from the lowest bit."""

    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def bits(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):
        self.bits(int(format(code, f"0{length}b")[::-1], 2), length)

    def zero_bits(self, count):
        # Whole zero bytes at once: a bomb's body is millions of them.
        fill = min(count, (8 - self.n) % 8)
        self.bits(0, fill)
        count -= fill
        self.out += bytes(count // 8)
        self.bits(0, count % 8)

    def finish(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def crc32_of_zeros(n):
    """zlib.crc32 of n zero bytes, by squaring the one-zero-byte operator on
    the CRC register instead of feeding it gigabytes."""

    def step(reg):  # one zero byte through the reflected CRC-32 register
        for _ in range(8):
            reg = (reg >> 1) ^ (0xEDB88320 if reg & 1 else 0)
        return reg

    def apply(matrix, vec):
        out, i = 0, 0
        while vec:
            if vec & 1:
                out ^= matrix[i]
            vec >>= 1
            i += 1
        return out

    op = [step(1 << i) for i in range(32)]
    reg = 0xFFFFFFFF
    while n:
        if n & 1:
            reg = apply(op, reg)
        op = [apply(op, col) for col in op]
        n >>= 1
    return reg ^ 0xFFFFFFFF


def gzip_bomb(target):
    """A gzip member of one dynamic-Huffman deflate block: two literal
    zeros, then copies of 258 bytes at distance 1, each coded in two bits
    (a one-bit length code and a one-bit distance code): 1032 to 1."""
    matches = (target - 2) // 258
    if matches % 2 == 0:  # 2 + 258 * odd is a multiple of four: whole INT32 values
        matches -= 1
    size = 2 + 258 * matches
    w = BitWriter()
    w.bits(1, 1)  # BFINAL
    w.bits(2, 2)  # dynamic Huffman codes
    w.bits(29, 5)  # 286 literal/length codes: up to 285, the length 258
    w.bits(0, 5)  # one distance code: 0, the distance 1
    w.bits(14, 4)  # 18 code length codes sent, down to the one for length 1
    # Code lengths of the code-length alphabet, in its transmission order
    # 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1: 18 gets 1 bit, 1 and 2 get 2.
    for length in (0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2):
        w.bits(length, 3)
    # Canonical codes: 18 -> 0, 1 -> 10, 2 -> 11.
    # Literal/length lengths: 0 -> 2, 1..255 -> 0, 256 -> 2, 257..284 -> 0,
    # 285 -> 1; then the distance code 0 -> 1.
    w.code(0b11, 2)  # length 2 for literal 0
    w.code(0b0, 1)  # 138 zeros
    w.bits(138 - 11, 7)
    w.code(0b0, 1)  # 117 zeros: through 255
    w.bits(117 - 11, 7)
    w.code(0b11, 2)  # length 2 for end of block (256)
    w.code(0b0, 1)  # 28 zeros: 257..284
    w.bits(28 - 11, 7)
    w.code(0b10, 2)  # length 1 for 285
    w.code(0b10, 2)  # length 1 for distance code 0
    # Literal/length codes: 285 -> 0, literal 0 -> 10, end of block -> 11;
    # distance 0 -> 0. So each copy is two zero bits.
    w.code(0b10, 2)
    w.code(0b10, 2)
    w.zero_bits(2 * matches)
    w.code(0b11, 2)
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"  # no name, no time, Unix
    trailer = struct.pack("<II", crc32_of_zeros(size), size & 0xFFFFFFFF)
    return header + w.finish() + trailer, size


def snappy_bomb(target):
    """Raw Snappy: a literal of four zeros, then copies of 64 bytes at
    offset 1, three bytes each: 21 to 1."""
    copies = (target - 4) // 64
    size = 4 + 64 * copies
    return varint(size) + b"\x0c\x00\x00\x00\x00" + b"\xfe\x01\x00" * copies, size


def lz4_block_bomb(target):
    """One LZ4 block: four literal zeros and a match at offset 1 whose length
    goes on in bytes of 255 (255 to 1), then the twelve literals a block
    must end with."""
    match = target - 16
    extra = match - 4 - 15
    block = (
        b"\x4f\x00\x00\x00\x00\x01\x00"
        + b"\xff" * (extra // 255)
        + bytes([extra % 255])
        + b"\xc0"
        + bytes(12)
    )
    return block, target


def lz4_hadoop_bomb(target):
    """The same block behind Hadoop's framing: the block's inflated and
    compressed lengths, big-endian, before it."""
    block, size = lz4_block_bomb(target)
    return struct.pack(">II", size, len(block)) + block, size


def zstd_bomb(target):
    """A Zstandard frame of RLE blocks: each repeats one zero byte 128 KiB
    times in four bytes (32768 to 1). The frame declares its size."""
    block_max = 128 * 1024
    out = bytearray(b"\x28\xb5\x2f\xfd")  # magic number
    out.append(0x80)  # frame header: 4-byte content size, a window descriptor
    out.append(7 << 3)  # window 2^(10+7) = 128 KiB, the largest block
    out += struct.pack("<I", target)
    full, rest = divmod(target, block_max)
    sizes = [block_max] * full + ([rest] if rest else [])
    rle = ((block_max << 3) | (1 << 1)).to_bytes(3, "little") + b"\x00"
    out += rle * (len(sizes) - 1)
    out += ((sizes[-1] << 3) | (1 << 1) | 1).to_bytes(
        3, "little"
    ) + b"\x00"  # the last block
    return bytes(out), target


def brotli_bomb(target):
    brotli = import_brotli()
    compressor = brotli.Compressor(quality=1)
    chunk = bytes(16 << 20)
    out = bytearray()
    left = target
    while left:
        n = min(left, len(chunk))
        out += compressor.process(chunk if n == len(chunk) else chunk[:n])
        left -= n
    out += compressor.finish()
    return bytes(out), target


def import_brotli():
    """Debian's python3-brotli, the one module the program takes from
    outside the standard library (for the Brotli bombs alone)."""
    try:
        import brotli
    except ImportError:
        # A Python 3.11 other than Debian's may still load Debian's module.
        dist = "/usr/lib/python3/dist-packages"
        if dist in sys.path or not pathlib.Path(dist, "brotli.py").exists():
            raise Failure(
                "the Brotli bombs need the brotli module (Debian: python3-brotli)"
            ) from None
        sys.path.append(dist)
        try:
            import brotli
        except ImportError:
            raise Failure(
                "the Brotli bombs need the brotli module (Debian: python3-brotli)"
            ) from None
    return brotli


class Failure(Exception):
    """Ends the program with its message on one line."""


BOMBS = {  # codec: (its id, the stream maker, what its best ratio is)
    "GZIP": (Codec.GZIP, gzip_bomb, "deflate 1032:1"),
    "SNAPPY": (Codec.SNAPPY, snappy_bomb, "raw Snappy 21:1"),
    "BROTLI": (Codec.BROTLI, brotli_bomb, "Brotli"),
    "ZSTD": (Codec.ZSTD, zstd_bomb, "Zstandard RLE blocks 32768:1"),
    "LZ4": (Codec.LZ4, lz4_hadoop_bomb, "Hadoop-framed LZ4 255:1"),
    "LZ4_RAW": (Codec.LZ4_RAW, lz4_block_bomb, "LZ4 block 255:1"),
}
_bomb_streams = {}


def bomb_stream(codec):
    """Each codec's stream is made once, for its honest and its lying class."""
    if codec not in _bomb_streams:
        _bomb_streams[codec] = BOMBS[codec][1](BOMB_TARGET)
    return _bomb_streams[codec]


def mib(n):
    return f"{n / 2**20:,.1f} MiB"


# ---------------------------------------------------------------------------
# The classes: each takes its control, changes one thing, returns the bytes

CLASSES = []  # (name, control file, description, maker), in the order written


def hostile(name, control, description):
    def register(maker):
        CLASSES.append((name, control, description, maker))
        return maker

    return register


def control_name(column, codec, encoding, version=1, layout="one-page"):
    return f"{column}.{codec}.{encoding}.v{version}.{layout}.parquet"


INT32_PLAIN = control_name("int32_field", "UNCOMPRESSED", "PLAIN")
INT32_DICT = control_name("int32_field", "UNCOMPRESSED", "default")
BA_PLAIN_V1 = control_name("ba_field", "UNCOMPRESSED", "PLAIN")
BA_PLAIN_V2 = control_name("ba_field", "UNCOMPRESSED", "PLAIN", 2)


def first_data_page(pf):
    return pf.chunk.data_pages[0]


def v1_levels(pf, page):
    """A v1 page's level sections: (rep bytes, def bytes, the values) from
    its uncompressed payload; each level section has a 4-byte length."""
    max_rep, max_def = pf.levels()
    data, sections = page.payload, []
    for present in (max_rep, max_def):
        if present:
            n = struct.unpack("<I", data[:4])[0]
            sections.append(data[4 : 4 + n])
            data = data[4 + n :]
        else:
            sections.append(None)
    return sections[0], sections[1], data


def join_v1(rep, def_, values):
    out = b""
    for section in (rep, def_):
        if section is not None:
            out += struct.pack("<I", len(section)) + section
    return out + values


# Forged value counts: one data page header per decoder


def forge_page_count(pf, count=I32_MAX):
    page = first_data_page(pf)
    page.data_header.set(
        DP_NUM_VALUES if page.type == PageType.DATA_PAGE else V2_NUM_VALUES, I32, count
    )
    return pf.write()


for _name, _control, _decoder in (
    ("plain", INT32_PLAIN, "PLAIN INT32"),
    ("rle-dictionary", INT32_DICT, "RLE_DICTIONARY (dictionary indices) INT32"),
    (
        "rle-boolean",
        control_name("boolean_field", "UNCOMPRESSED", "RLE", 2),
        "RLE BOOLEAN, v2",
    ),
    (
        "delta-binary-packed",
        control_name("int32_field", "UNCOMPRESSED", "DELTA_BINARY_PACKED"),
        "DELTA_BINARY_PACKED INT32",
    ),
    (
        "delta-length-byte-array",
        control_name("ba_field", "UNCOMPRESSED", "DELTA_LENGTH_BYTE_ARRAY"),
        "DELTA_LENGTH_BYTE_ARRAY BYTE_ARRAY",
    ),
    (
        "delta-byte-array",
        control_name("ba_field", "UNCOMPRESSED", "DELTA_BYTE_ARRAY"),
        "DELTA_BYTE_ARRAY BYTE_ARRAY",
    ),
    (
        "byte-stream-split",
        control_name("float_field", "UNCOMPRESSED", "BYTE_STREAM_SPLIT"),
        "BYTE_STREAM_SPLIT FLOAT",
    ),
):
    hostile(
        f"forged-count.{_name}",
        _control,
        f"{_decoder} data page header: num_values 2^31-1 (the page holds 500)",
    )(forge_page_count)


def forge_dictionary_count(pf):
    page = pf.chunk.dictionary_page
    size = page.data_header.get(DICT_NUM_VALUES)
    page.data_header.set(DICT_NUM_VALUES, I32, I32_MAX)
    return pf.write(), {"size": size}


hostile(
    "forged-count.dictionary-page",
    INT32_DICT,
    "dictionary page header: num_values 2^31-1 (the dictionary holds 500)",
)(forge_dictionary_count)
# The dictionary's decoder holds one entry per value the header declares:
# for the byte array types a pointer and a length, not the 4 bytes of INT32.
for _name, _column, _type in (
    ("byte-array", "ba_field", "BYTE_ARRAY"),
    ("fixed-len-byte-array", "flba_field", "FIXED_LEN_BYTE_ARRAY"),
):
    hostile(
        f"forged-count.dictionary-page.{_name}",
        control_name(_column, "UNCOMPRESSED", "default"),
        f"{_type} dictionary page header: num_values 2^31-1 "
        "(the dictionary holds {size})",
    )(forge_dictionary_count)


@hostile(
    "forged-count.column-chunk",
    INT32_PLAIN,
    "ColumnMetaData.num_values 10^9 (the chunk's pages hold 500)",
)
def _(pf):
    pf.chunk.meta.set(CMD_NUM_VALUES, I64, 10**9)
    return pf.write()


# Forged lengths: a DELTA_BYTE_ARRAY value is the previous value's prefix
# and its own suffix, so each prefix length is at most the previous value's
# length; lengths far past it, in blocks any DELTA_BINARY_PACKED decoder
# takes, make a reader that sums them before it checks them ask for that sum.

FORGED_PREFIX = 2**25


@hostile(
    "forged-lengths.delta-byte-array",
    control_name("ba_field", "UNCOMPRESSED", "DELTA_BYTE_ARRAY"),
    "DELTA_BYTE_ARRAY BYTE_ARRAY data page: its {count} prefix lengths 2^25 "
    "each (the writer's are at most {longest}, none past the value before it), "
    "in valid DELTA_BINARY_PACKED blocks; the suffixes unchanged",
)
def _(pf):
    page = first_data_page(pf)
    rep, levels, values = v1_levels(pf, page)
    prefixes, end, block_size, miniblocks = delta_binary_packed_decode(values)
    forged = delta_binary_packed(
        [FORGED_PREFIX] * len(prefixes), block_size, miniblocks
    )
    page.set_payload(join_v1(rep, levels, forged + values[end:]))
    return pf.write(), {"count": len(prefixes), "longest": max(prefixes)}


# Page sizes


@hostile(
    "page-size.uncompressed-forged.compressed-page",
    control_name("int32_field", "SNAPPY", "PLAIN"),
    "SNAPPY data page: uncompressed_page_size 2^31-1 (it inflates to 2000)",
)
def _(pf):
    first_data_page(pf).header.set(PH_UNCOMPRESSED, I32, I32_MAX)
    return pf.write()


@hostile(
    "page-size.uncompressed-forged.uncompressed-page",
    INT32_PLAIN,
    "UNCOMPRESSED data page: uncompressed_page_size 2^31-1 (its 2000 bytes unchanged)",
)
def _(pf):
    first_data_page(pf).header.set(PH_UNCOMPRESSED, I32, I32_MAX)
    return pf.write()


@hostile(
    "page-size.compressed-past-chunk",
    control_name("int32_field", "UNCOMPRESSED", "PLAIN", 1, "many-pages"),
    "first of {pages} data pages: compressed_page_size reaching 16 bytes past the "
    "column chunk's end",
)
def _(pf):
    chunk = pf.chunk
    page = chunk.pages[0]
    # The rest of the chunk after this page's header, and 16 bytes more.
    rest = sum(len(encode(p.header)) + len(p.payload) for p in chunk.pages[1:]) + len(
        page.payload
    )
    page.header.set(PH_COMPRESSED, I32, rest + 16)
    return pf.write(), {"pages": len(chunk.pages)}


@hostile(
    "page-size.compressed-past-file",
    INT32_PLAIN,
    "data page: compressed_page_size 2^31-1, past the end of the file",
)
def _(pf):
    first_data_page(pf).header.set(PH_COMPRESSED, I32, I32_MAX)
    return pf.write()


@hostile(
    "page-size.compressed-negative", INT32_PLAIN, "data page: compressed_page_size -1"
)
def _(pf):
    first_data_page(pf).header.set(PH_COMPRESSED, I32, -1)
    return pf.write()


@hostile(
    "page-size.uncompressed-negative",
    INT32_PLAIN,
    "data page: uncompressed_page_size -1",
)
def _(pf):
    first_data_page(pf).header.set(PH_UNCOMPRESSED, I32, -1)
    return pf.write()


# Decompression bombs


def zero_statistics(stats):
    """Min and max of an INT32 page of zeros, where a Statistics has them."""
    for fid in (ST_MAX, ST_MIN, ST_MAX_VALUE, ST_MIN_VALUE):
        if stats is not None and stats.has(fid):
            stats.set(fid, BINARY, bytes(4))


def make_bomb(pf, codec, honest):
    stream, inflated = bomb_stream(codec)
    page = first_data_page(pf)
    if len(pf.chunk.pages) != 1 or page.type != PageType.DATA_PAGE:
        raise Failure("bomb control has more than its one v1 data page")
    if honest:
        # A real page of inflated/4 INT32 zeros: the counts and statistics
        # the file gives all agree with it, only its size is hostile.
        values = inflated // 4
        page.set_payload(stream, inflated)
        page.data_header.set(DP_NUM_VALUES, I32, values)
        zero_statistics(page.data_header.get(DP_STATISTICS))
        pf.chunk.meta.set(CMD_NUM_VALUES, I64, values)
        zero_statistics(pf.chunk.meta.get(CMD_STATISTICS))
        if pf.chunk.column_index is not None:
            for fid in (2, 3):  # min_values, max_values
                pf.chunk.column_index.get(fid).items[:] = [bytes(4)]
        pf.meta.get(FMD_ROW_GROUPS).items[0].set(RG_NUM_ROWS, I64, values)
        pf.meta.set(FMD_NUM_ROWS, I64, values)
    else:
        # The header keeps the control's page size and count.
        page.set_payload(stream, page.original_uncompressed)
    return pf.write(), {
        "compressed": mib(len(stream)),
        "inflated": f"{inflated:,}",
        "values": f"{inflated // 4:,}",
        "declared": f"{page.original_uncompressed:,}",
    }


for _codec in BOMBS:
    _control = control_name("int32_field", _codec, "PLAIN")
    _ratio = BOMBS[_codec][2]
    hostile(
        f"bomb.{_codec.lower().replace('_', '-')}.honest",
        _control,
        f"{_codec} ({_ratio}) data page of {{compressed}} "
        "inflating to {inflated} bytes: "
        f"{{values}} INT32 zeros, header, counts and row counts saying so",
    )(lambda pf, c=_codec: make_bomb(pf, c, True))
    hostile(
        f"bomb.{_codec.lower().replace('_', '-')}.lying",
        _control,
        f"{_codec} ({_ratio}) data page of {{compressed}} "
        "inflating to {inflated} bytes, "
        f"its header saying uncompressed_page_size {{declared}}",
    )(lambda pf, c=_codec: make_bomb(pf, c, False))


# The footer length


def with_footer_length(data, value):
    return data[:-8] + struct.pack("<I", value) + MAGIC


@hostile(
    "footer-length.past-start",
    INT32_PLAIN,
    "footer length (before the final PAR1): the file's size",
)
def _(pf):
    data = pf.write()
    return with_footer_length(data, len(data))


@hostile("footer-length.zero", INT32_PLAIN, "footer length 0")
def _(pf):
    return with_footer_length(pf.write(), 0)


@hostile(
    "footer-length.negative",
    INT32_PLAIN,
    "footer length 0xFFFFFFFF (-1 as a signed 32-bit)",
)
def _(pf):
    return with_footer_length(pf.write(), 0xFFFFFFFF)


# Thrift in the footer


@hostile(
    "thrift.huge-string.created-by",
    INT32_PLAIN,
    "FileMetaData.created_by: length prefix 2^31-1, followed by its 32 bytes and the "
    "rest of the footer",
)
def _(pf):
    pf.meta.set(
        FMD_CREATED_BY, BINARY, forged_string(pf.meta.get(FMD_CREATED_BY), I32_MAX)
    )
    return pf.write()


@hostile(
    "thrift.huge-string.schema-name",
    INT32_PLAIN,
    "the leaf SchemaElement's name: length prefix 2^31-1, followed by its 11 bytes",
)
def _(pf):
    pf.leaf.set(SE_NAME, BINARY, forged_string(pf.leaf.get(SE_NAME), I32_MAX))
    return pf.write()


@hostile(
    "thrift.huge-list.schema",
    INT32_PLAIN,
    "FileMetaData.schema: list header declaring 2^31-1 elements, followed by its 2",
)
def _(pf):
    pf.meta.set(FMD_SCHEMA, LIST, forged_list(pf.meta.get(FMD_SCHEMA), I32_MAX))
    return pf.write()


@hostile(
    "thrift.huge-list.row-groups",
    INT32_PLAIN,
    "FileMetaData.row_groups: list header declaring 10^9 elements, followed by its 1",
)
def _(pf):
    return pf.write(
        lambda meta, _: meta.set(
            FMD_ROW_GROUPS, LIST, forged_list(meta.get(FMD_ROW_GROUPS), 10**9)
        )
    )


@hostile(
    "thrift.huge-list.columns",
    INT32_PLAIN,
    "RowGroup.columns: list header declaring 2^31-1 elements, followed by its 1",
)
def _(pf):
    def edit(meta, _):
        rg = meta.get(FMD_ROW_GROUPS).items[0]
        rg.set(RG_COLUMNS, LIST, forged_list(rg.get(RG_COLUMNS), I32_MAX))

    return pf.write(edit)


@hostile(
    "thrift.huge-list.key-value-metadata",
    INT32_PLAIN,
    "FileMetaData.key_value_metadata added: list header declaring 10^9 KeyValue, "
    "followed by 1",
)
def _(pf):
    if pf.meta.has(FMD_KV):
        kv = pf.meta.get(FMD_KV)
    else:
        kv = TList(STRUCT, [Struct([[1, BINARY, b"key"], [2, BINARY, b"value"]])])
    pf.meta.set(FMD_KV, LIST, forged_list(kv, 10**9))
    return pf.write()


# FileMetaData has no map or set: these come as a field it does not know,
# which a reader must skip, container and all.
UNKNOWN_FIELD = 1000


@hostile(
    "thrift.huge-map.unknown-field",
    INT32_PLAIN,
    "FileMetaData gets unknown field 1000: a map<i32,i32> declaring 2^31-1 entries, "
    "followed by 2",
)
def _(pf):
    pairs = TMap(I32, I32, [(1, 2), (3, 4)])
    raw = varint(I32_MAX) + bytes([I32 << 4 | I32]) + encode_value(MAP, pairs)[2:]
    pf.meta.set(UNKNOWN_FIELD, MAP, Raw(raw))
    return pf.write()


@hostile(
    "thrift.huge-set.unknown-field",
    INT32_PLAIN,
    "FileMetaData gets unknown field 1000: a set<i32> declaring 2^31-1 elements, "
    "followed by 2",
)
def _(pf):
    pf.meta.set(UNKNOWN_FIELD, SET, forged_list(TList(I32, [1, 2]), I32_MAX))
    return pf.write()


@hostile(
    "thrift.deep-nesting",
    INT32_PLAIN,
    "FileMetaData gets unknown field 1000: a struct nested 100,000 deep (each holding "
    "field 1, a struct)",
)
def _(pf):
    depth = 100_000
    pf.meta.set(
        UNKNOWN_FIELD,
        STRUCT,
        Raw(bytes([1 << 4 | STRUCT]) * (depth - 1) + bytes(depth)),
    )
    return pf.write()


# Column chunk offsets and sizes in the footer


def chunk_md(meta):
    return meta.get(FMD_ROW_GROUPS).items[0].get(RG_COLUMNS).items[0].get(CC_META)


@hostile(
    "offsets.data-page-negative", INT32_PLAIN, "ColumnMetaData.data_page_offset -1"
)
def _(pf):
    return pf.write(lambda meta, _: chunk_md(meta).set(CMD_DATA_PAGE_OFFSET, I64, -1))


@hostile(
    "offsets.data-page-past-end",
    INT32_PLAIN,
    "ColumnMetaData.data_page_offset 2^40, past the end of the file",
)
def _(pf):
    return pf.write(
        lambda meta, _: chunk_md(meta).set(CMD_DATA_PAGE_OFFSET, I64, 2**40)
    )


@hostile(
    "offsets.data-page-into-footer",
    INT32_PLAIN,
    "ColumnMetaData.data_page_offset at the footer's first byte",
)
def _(pf):
    return pf.write(
        lambda meta, layout: chunk_md(meta).set(
            CMD_DATA_PAGE_OFFSET, I64, layout["footer_start"]
        )
    )


@hostile(
    "offsets.dictionary-page-past-data-page",
    INT32_DICT,
    "ColumnMetaData.dictionary_page_offset just past the end of the data page that "
    "follows the dictionary",
)
def _(pf):
    page = first_data_page(pf)
    return pf.write(
        lambda meta, _: chunk_md(meta).set(
            CMD_DICTIONARY_PAGE_OFFSET, I64, page.new_offset + page.new_size
        )
    )


@hostile(
    "offsets.total-compressed-size-negative",
    INT32_PLAIN,
    "ColumnMetaData.total_compressed_size -1",
)
def _(pf):
    return pf.write(lambda meta, _: chunk_md(meta).set(CMD_TOTAL_COMPRESSED, I64, -1))


@hostile(
    "offsets.total-compressed-size-past-file",
    INT32_PLAIN,
    "ColumnMetaData.total_compressed_size 2^40, past the end of the file",
)
def _(pf):
    return pf.write(
        lambda meta, _: chunk_md(meta).set(CMD_TOTAL_COMPRESSED, I64, 2**40)
    )


# Schemas


@hostile(
    "schema.deep-nesting",
    INT32_PLAIN,
    "the leaf under 100,000 nested required groups (one child each); path_in_schema to "
    "match",
)
def _(pf):
    depth = 100_000
    root, leaf = pf.meta.get(FMD_SCHEMA).items
    # A hundred thousand identical elements: one encoded, repeated.
    group = encode(
        Struct(
            [
                [SE_REPETITION, I32, REQUIRED],
                [SE_NAME, BINARY, b"g"],
                [SE_NUM_CHILDREN, I32, 1],
            ]
        )
    )
    pf.meta.set(
        FMD_SCHEMA,
        LIST,
        Raw(
            list_header(STRUCT, depth + 2) + encode(root) + group * depth + encode(leaf)
        ),
    )
    path = pf.chunk.meta.get(CMD_PATH).items
    pf.chunk.meta.set(
        CMD_PATH,
        LIST,
        Raw(
            list_header(BINARY, depth + len(path))
            + encode_value(BINARY, b"g") * depth
            + b"".join(encode_value(BINARY, p) for p in path)
        ),
    )
    return pf.write()


def short_names(count):
    """count distinct names of one to four letters and digits."""
    digits = [
        bytes([c])
        for c in b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    ]
    names = itertools.chain.from_iterable(
        (b"".join(t) for t in itertools.product(digits, repeat=length))
        for length in range(1, 5)
    )
    return list(itertools.islice(names, count))


@functools.lru_cache(maxsize=1)
def int32_leaves(count):
    """Encoded SchemaElements of required INT32 leaves with short distinct
    names. Each is the same fields but for its name: the encoded fields
    before the name, then the name and the struct's end."""
    before_name = encode(
        Struct([[SE_TYPE, I32, T.INT32], [SE_REPETITION, I32, REQUIRED]])
    )[:-1]
    before_name += field_header(SE_NAME, BINARY, SE_REPETITION)
    prefix = {n: before_name + varint(n) for n in range(1, 5)}  # with the name's length
    return [prefix[len(name)] + name + bytes([STOP]) for name in short_names(count)]


def flat_schema(pf, count):
    """The control's root over `count` required INT32 leaves, and no row
    groups: no column chunk can match a million leaves in a footer of a few
    MB. column_orders (one per leaf) goes too."""
    root = pf.meta.get(FMD_SCHEMA).items[0]
    root.set(SE_NUM_CHILDREN, I32, count)
    leaves = b"".join(int32_leaves(1_000_000)[:count])
    pf.meta.set(
        FMD_SCHEMA, LIST, Raw(list_header(STRUCT, count + 1) + encode(root) + leaves)
    )
    pf.meta.get(FMD_ROW_GROUPS).items[:] = []
    pf.meta.set(FMD_NUM_ROWS, I64, 0)
    pf.meta.remove(FMD_COLUMN_ORDERS)
    pf.chunks = []
    pf.tail = []
    return pf.write()


@hostile(
    "schema.million-columns",
    INT32_PLAIN,
    "schema of 1,000,000 required INT32 leaves under the root; no row groups, num_rows "
    "0, no column_orders",
)
def _(pf):
    return flat_schema(pf, 1_000_000)


# libparquet 26.0.1 refuses a Thrift list of more than a million elements by
# default; the schema list holds the root too.
@hostile(
    "schema.million-columns.within-thrift-limit",
    INT32_PLAIN,
    "schema of 999,999 required INT32 leaves (a schema list of 1,000,000); no row "
    "groups, num_rows 0, "
    "no column_orders",
)
def _(pf):
    return flat_schema(pf, 999_999)


# Dictionary indices and bit widths


@hostile(
    "dictionary.index-out-of-range",
    INT32_DICT,
    "RLE_DICTIONARY data page: {changed} of {count} indices set to values from {size} "
    "to {top} "
    "(the dictionary holds {size})",
)
def _(pf):
    rng = pf.rng
    page = first_data_page(pf)
    size = pf.chunk.dictionary_page.data_header.get(DICT_NUM_VALUES)
    width = page.payload[0]
    indices, _ = hybrid_decode(
        page.payload[1:], width, page.data_header.get(DP_NUM_VALUES)
    )
    if size >= 1 << width:
        raise Failure("dictionary control has no room for an index past its dictionary")
    positions = sorted(rng.sample(range(len(indices)), 10))
    for i in positions:
        indices[i] = rng.randrange(size, 1 << width)
    page.set_payload(bytes([width]) + bit_packed(indices, width))
    return pf.write(), {
        "changed": len(positions),
        "count": len(indices),
        "size": size,
        "top": (1 << width) - 1,
    }


for _width in (33, 40, 255):

    def _set_width(pf, width=_width):
        page = first_data_page(pf)
        page.set_payload(bytes([width]) + page.payload[1:])
        return pf.write()

    hostile(
        f"dictionary.bit-width-{_width}",
        INT32_DICT,
        f"RLE_DICTIONARY data page: its bit-width byte {_width} (the writer's is 9)",
    )(_set_width)


def dbp_first_bit_width(data):
    """Where the first miniblock's bit width is in a DELTA_BINARY_PACKED
    stream: after block size, miniblock count, value count, first value and
    the first block's min delta."""
    reader = Reader(data)
    for _ in range(5):
        reader.uvarint()
    return reader.pos


for _width in (65, 255):

    def _set_dbp_width(pf, width=_width):
        page = first_data_page(pf)
        at = dbp_first_bit_width(page.payload)
        page.set_payload(page.payload[:at] + bytes([width]) + page.payload[at + 1 :])
        return pf.write()

    hostile(
        f"delta-binary-packed.bit-width-{_width}",
        control_name("int32_field", "UNCOMPRESSED", "DELTA_BINARY_PACKED"),
        f"DELTA_BINARY_PACKED INT32 page: the first miniblock's bit width {_width} (at "
        "most 32 is valid here, 64 for INT64)",
    )(_set_dbp_width)


# Levels: their bit width comes from the schema, so the attacks are on
# their values, their runs and their lengths.

for _level in (2, 7):

    def _level_above(pf, level=_level):
        page = first_data_page(pf)
        rep, levels, values = v1_levels(pf, page)
        decoded, _ = hybrid_decode(levels, 1, page.data_header.get(DP_NUM_VALUES))
        # Row 0 (not null, level 1) becomes a run of one with the new level;
        # the others stay bit-packed. A run's value has a byte of its own,
        # so it can hold a level a 1-bit packing could not.
        levels = rle_run(1, level, 1) + bit_packed(decoded[1:], 1)
        page.set_payload(join_v1(rep, levels, values))
        return pf.write()

    hostile(
        f"levels.definition-above-max.{_level}",
        BA_PLAIN_V1,
        f"optional BYTE_ARRAY v1 page: row 0's definition level {_level} (the maximum "
        "is 1), "
        f"as a run of one",
    )(_level_above)


@hostile(
    "levels.huge-rle-run",
    control_name("int64_field", "UNCOMPRESSED", "PLAIN"),
    "repeated INT64 v1 page: its definition levels' one RLE run (1000 repeats of 1) "
    "declaring 2^30 repeats",
)
def _(pf):
    page = first_data_page(pf)
    rep, levels, values = v1_levels(pf, page)
    head = Reader(levels)
    count = head.uvarint() >> 1
    if head.pos + 1 != len(levels) or count != page.data_header.get(DP_NUM_VALUES):
        raise Failure("repeated control's definition levels are not one run")
    page.set_payload(join_v1(rep, rle_run(2**30, levels[-1], 1), values))
    return pf.write()


@hostile(
    "levels.v1-length-prefix-huge",
    BA_PLAIN_V1,
    "optional BYTE_ARRAY v1 page: the definition levels' 4-byte length 2^31-1 (they "
    "take 64)",
)
def _(pf):
    page = first_data_page(pf)
    page.set_payload(struct.pack("<I", I32_MAX) + page.payload[4:])
    return pf.write()


@hostile(
    "levels.v2-definition-length-past-page",
    BA_PLAIN_V2,
    "optional BYTE_ARRAY v2 page: definition_levels_byte_length 100 bytes past the "
    "page's end",
)
def _(pf):
    page = first_data_page(pf)
    page.data_header.set(V2_DEF_LENGTH, I32, len(page.payload) + 100)
    return pf.write()


# Row counts that disagree with the pages


@hostile(
    "rows.file-num-rows.larger",
    INT32_PLAIN,
    "FileMetaData.num_rows 10^9 (the pages hold 500 rows)",
)
def _(pf):
    pf.meta.set(FMD_NUM_ROWS, I64, 10**9)
    return pf.write()


@hostile(
    "rows.file-num-rows.smaller",
    INT32_PLAIN,
    "FileMetaData.num_rows 250 (the pages hold 500 rows)",
)
def _(pf):
    pf.meta.set(FMD_NUM_ROWS, I64, 250)
    return pf.write()


@hostile(
    "rows.row-group-num-rows.larger",
    INT32_PLAIN,
    "RowGroup.num_rows 10^9 (its pages hold 500 rows)",
)
def _(pf):
    pf.meta.get(FMD_ROW_GROUPS).items[0].set(RG_NUM_ROWS, I64, 10**9)
    return pf.write()


@hostile(
    "rows.row-group-num-rows.smaller",
    INT32_PLAIN,
    "RowGroup.num_rows 250 (its pages hold 500 rows)",
)
def _(pf):
    pf.meta.get(FMD_ROW_GROUPS).items[0].set(RG_NUM_ROWS, I64, 250)
    return pf.write()


@hostile(
    "rows.v2-num-rows",
    BA_PLAIN_V2,
    "optional BYTE_ARRAY v2 page header: num_rows 2^31-1 (it holds 500)",
)
def _(pf):
    first_data_page(pf).data_header.set(V2_NUM_ROWS, I32, I32_MAX)
    return pf.write()


@hostile(
    "rows.v2-num-nulls",
    BA_PLAIN_V2,
    "optional BYTE_ARRAY v2 page header: num_nulls 2^31-1 (it holds 250)",
)
def _(pf):
    first_data_page(pf).data_header.set(V2_NUM_NULLS, I32, I32_MAX)
    return pf.write()


# The page index of a chunk of no data pages (PageIndex.md of the format):
# for no rows the library writes a chunk of its dictionary page alone, and
# an index of no page entries has no levels to count.


@hostile(
    "page-index.histograms-of-no-pages",
    control_name("ba_field", "UNCOMPRESSED", "default"),
    "optional BYTE_ARRAY chunk of its dictionary page alone (its one data page "
    "removed, no rows, no statistics), its column index of no page entries still "
    "giving definition level histograms of {counts} counts",
)
def _(pf):
    chunk = pf.chunk
    chunk.pages[:] = [chunk.dictionary_page]
    chunk.meta.set(CMD_NUM_VALUES, I64, 0)
    # As the library writes a chunk of no rows: no statistics of either kind.
    chunk.meta.remove(CMD_STATISTICS)
    chunk.meta.remove(CMD_SIZE_STATISTICS)
    index = chunk.column_index
    for fid in (CI_NULL_PAGES, CI_MIN_VALUES, CI_MAX_VALUES, CI_NULL_COUNTS):
        index.get(fid).items[:] = []
    counts = len(index.get(CI_DEFINITION_HISTOGRAMS).items)
    if counts == 0:
        raise Failure("control's column index gives no definition level histogram")
    for fid in (OI_PAGE_LOCATIONS, OI_UNENCODED_BYTES):
        if chunk.offset_index.has(fid):
            chunk.offset_index.get(fid).items[:] = []
    pf.meta.get(FMD_ROW_GROUPS).items[0].set(RG_NUM_ROWS, I64, 0)
    pf.meta.set(FMD_NUM_ROWS, I64, 0)
    return pf.write(), {"counts": counts}


# Ids the library does not know


@hostile("unknown.page-type", INT32_PLAIN, "data page header: page type 99")
def _(pf):
    first_data_page(pf).header.set(PH_TYPE, I32, 99)
    return pf.write()


@hostile("unknown.codec", INT32_PLAIN, "ColumnMetaData.codec 99")
def _(pf):
    pf.chunk.meta.set(CMD_CODEC, I32, 99)
    return pf.write()


@hostile("unknown.encoding", INT32_PLAIN, "data page header: encoding 99")
def _(pf):
    first_data_page(pf).data_header.set(DP_ENCODING, I32, 99)
    return pf.write()


# ---------------------------------------------------------------------------


def read_control(folder, name, cache):
    if name not in cache:
        path = folder / name
        if not path.is_file():
            raise Failure(
                f"control file {path} is missing "
                '(capability-check --only "" --keep DIR writes them)'
            )
        cache[name] = path.read_bytes()
    return cache[name]


def generate(control_dir, output, seed, only, skip=()):
    cache, entries, controls = {}, [], []
    chosen = [c for c in CLASSES if not c[0].startswith(tuple(skip)) or not skip]
    for name, control, _description, _maker in chosen:
        if control not in controls and (
            name.startswith(only) or f"control.{control[:-8]}".startswith(only)
        ):
            controls.append(control)
    if not controls:
        raise Failure(f"no class starts with {only!r}")
    output.mkdir(parents=True, exist_ok=True)
    for control in controls:
        read_control(control_dir, control, cache)
        stem = control[: -len(".parquet")]
        target = output / f"control.{stem}.parquet"
        shutil.copyfile(control_dir / control, target)
        entries.append(
            {
                "class": f"control.{stem}",
                "description": "unchanged control file",
                "file": target.name,
                "file_bytes": target.stat().st_size,
                "control": control,
            }
        )
    for name, control, description, maker in chosen:
        if not name.startswith(only):
            continue
        try:
            pf = ParquetFile(read_control(control_dir, control, cache))
            pf.rng = random.Random(f"{seed}/{name}")
            made = maker(pf)
        except Failure:
            raise
        except (ValueError, ThriftError, KeyError, AttributeError, IndexError) as e:
            raise Failure(f"{name}: cannot be made from {control}: {e}") from e
        data, details = made if isinstance(made, tuple) else (made, {})
        target = output / f"{name}.parquet"
        target.write_bytes(data)
        entries.append(
            {
                "class": name,
                "description": description.format(**details),
                "file": target.name,
                "file_bytes": len(data),
                "control": control,
            }
        )
        if name.endswith(
            ".lying"
        ):  # its honest twin came first: the stream is done with
            _bomb_streams.clear()
    (output / "classes.json").write_text(json.dumps(entries, indent=1) + "\n")
    return entries


# The DELTA_BINARY_PACKED streams a page's values start with, by encoding:
# DELTA_BYTE_ARRAY's prefix lengths and its suffixes' lengths.
DELTA_STREAMS = {5: 1, 6: 1, 7: 2}


def delta_pages(pf):
    """The uncompressed v1 data pages of a one-column file whose values
    start with DELTA_BINARY_PACKED streams, and how many."""
    for row in pf.chunks:
        for chunk in row:
            if (
                chunk.meta.get(CMD_CODEC) != Codec.UNCOMPRESSED
                or len(pf.meta.get(FMD_SCHEMA).items) != 2
            ):
                continue
            for page in chunk.data_pages:
                streams = DELTA_STREAMS.get(page.data_header.get(DP_ENCODING))
                if page.type == PageType.DATA_PAGE and streams:
                    yield page, streams


def self_test(control_dir):
    """Every control file read and written back: the footer, each page
    header, the whole file laid out again and the DELTA_BINARY_PACKED
    streams of its delta-encoded pages, byte for byte."""
    files = sorted(control_dir.glob("*.parquet"))
    if not files:
        raise Failure(f"no .parquet files in {control_dir}")
    for path in files:
        data = path.read_bytes()
        try:
            pf = ParquetFile(data)
        except (ValueError, ThriftError) as e:
            raise Failure(f"self-test: {path.name}: {e}") from e
        if encode(pf.meta) != pf.footer_bytes:
            raise Failure(f"self-test: {path.name}: footer differs once written back")
        for row in pf.chunks:
            for chunk in row:
                for i, (page, raw) in enumerate(
                    zip(chunk.pages, chunk.header_bytes, strict=True)
                ):
                    if encode(page.header) != raw:
                        raise Failure(
                            f"self-test: {path.name}: page header {i} differs once "
                            "written back"
                        )
        if pf.write() != data or pf.write() != data:
            raise Failure(
                f"self-test: {path.name}: the file differs once laid out again"
            )
        for page, streams in delta_pages(pf):
            _, _, values = v1_levels(pf, page)
            pos = 0
            for _ in range(streams):
                decoded, end, block_size, miniblocks = delta_binary_packed_decode(
                    values, pos
                )
                if (
                    delta_binary_packed(decoded, block_size, miniblocks)
                    != values[pos:end]
                ):
                    raise Failure(
                        f"self-test: {path.name}: a DELTA_BINARY_PACKED stream "
                        "differs once written back"
                    )
                pos = end
    # The hand-made deflate stream and the CRC of its zeros, on a small size.
    stream, size = gzip_bomb(1_000_000)
    if zlib.decompress(stream, 31) != bytes(size):
        raise Failure("self-test: the GZIP bomb does not inflate to its zeros")
    return len(files)


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # One line, like the program's other failures.
        usage = " ".join(self.format_usage().split()[1:])
        self.exit(2, f"generate.py: {message} (usage: {usage})\n")


def main():
    parser = Parser(description="Makes hostile Parquet files from control files.")
    parser.add_argument(
        "--control",
        required=True,
        type=pathlib.Path,
        help='folder of control files (capability-check --only "" --keep DIR)',
    )
    parser.add_argument(
        "--output", type=pathlib.Path, help="folder for CLASS.parquet and classes.json"
    )
    parser.add_argument(
        "--seed", type=int, default=20240601, help="seed of the choices that vary"
    )
    parser.add_argument(
        "--only",
        default="",
        metavar="PREFIX",
        help="only the classes whose name starts so",
    )
    parser.add_argument(
        "--skip",
        action="append",
        default=[],
        metavar="PREFIX",
        help="not the classes whose name starts so (repeatable)",
    )
    parser.add_argument(
        "--self-test",
        action="store_true",
        help="write every control's footer and page headers back and compare",
    )
    options = parser.parse_args()
    try:
        if options.self_test:
            n = self_test(options.control)
            print(f"self-test: {n} control files written back byte for byte")
            return 0
        if options.output is None:
            raise Failure("--output DIR is needed")
        generate(
            options.control, options.output, options.seed, options.only, options.skip
        )
    except Failure as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"generate.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
