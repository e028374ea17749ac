"""Parquet's footer and pages, taken apart and laid out again: the Thrift
compact protocol (every field kept, known or not), the format's field ids,
a model of a file (its column chunks as pages, the page indexes and bloom
filters after them) that writes the file back with every offset and size
moved to where the pages now are, the RLE / bit-packed hybrid and
DELTA_BINARY_PACKED.

hostile/generate.py forges its hostile classes with it, verify/lies.py its
files whose metadata lies; both change one thing in a control file and let
write() keep the rest consistent.
"""

import itertools
import struct
import zlib

# ---------------------------------------------------------------------------
# Thrift compact protocol

STOP, TRUE, FALSE, BYTE, I16, I32, I64, DOUBLE, BINARY, LIST, SET, MAP, STRUCT, UUID = (
    range(14)
)
BOOL = TRUE  # the type a boolean field is stored with; its value says which


class ThriftError(Exception):
    pass


class Struct:
    """A Thrift struct: its fields in the order they were read, as
    [field id, compact type, value]; unknown fields stay as they were."""

    def __init__(self, fields=None):
        self.fields = fields if fields is not None else []

    def _find(self, fid):
        for f in self.fields:
            if f[0] == fid:
                return f
        return None

    def has(self, fid):
        return self._find(fid) is not None

    def get(self, fid, default=None):
        f = self._find(fid)
        return default if f is None else f[2]

    def set(self, fid, ttype, value):
        """Replaces a field's value, or adds the field in field-id order."""
        f = self._find(fid)
        if f is not None:
            f[1], f[2] = ttype, value
            return
        at = len(self.fields)
        for i, other in enumerate(self.fields):
            if other[0] > fid:
                at = i
                break
        self.fields.insert(at, [fid, ttype, value])

    def remove(self, fid):
        self.fields = [f for f in self.fields if f[0] != fid]


class TList:
    """A list or set (the field's type says which) of one element type."""

    def __init__(self, elem_type, items):
        self.elem_type, self.items = elem_type, items


class TMap:
    def __init__(self, key_type, value_type, pairs):
        self.key_type, self.value_type, self.pairs = key_type, value_type, pairs


class Raw:
    """Bytes written as they are in place of a value: how a forged length,
    a container header declaring more elements than follow, or a nesting too
    deep to build as objects goes into a struct."""

    def __init__(self, data):
        self.data = data


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def zigzag(n):
    return (n << 1) ^ (n >> 63)


class Reader:
    def __init__(self, data, pos=0):
        self.data, self.pos = data, pos

    def byte(self):
        if self.pos >= len(self.data):
            raise ThriftError("Thrift data ends early")
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ThriftError("Thrift data ends early")
        out = bytes(self.data[self.pos : self.pos + n])
        self.pos += n
        return out

    def uvarint(self):
        n = shift = 0
        while True:
            b = self.byte()
            n |= (b & 0x7F) << shift
            if not b & 0x80:
                return n
            shift += 7
            if shift > 70:
                raise ThriftError("varint too long")

    def svarint(self):
        n = self.uvarint()
        return (n >> 1) ^ -(n & 1)

    def value(self, ttype):
        if ttype in (TRUE, FALSE):  # a bool inside a list, set or map: one byte
            return self.byte() == TRUE
        if ttype == BYTE:
            b = self.byte()
            return b - 256 if b > 127 else b
        if ttype in (I16, I32, I64):
            return self.svarint()
        if ttype == DOUBLE:
            return struct.unpack("<d", self.take(8))[0]
        if ttype == BINARY:
            return self.take(self.uvarint())
        if ttype == UUID:
            return self.take(16)
        if ttype in (LIST, SET):
            head = self.byte()
            size, elem_type = head >> 4, head & 0x0F
            if size == 15:
                size = self.uvarint()
            return TList(elem_type, [self.value(elem_type) for _ in range(size)])
        if ttype == MAP:
            size = self.uvarint()
            if size == 0:
                return TMap(0, 0, [])
            kv = self.byte()
            kt, vt = kv >> 4, kv & 0x0F
            return TMap(kt, vt, [(self.value(kt), self.value(vt)) for _ in range(size)])
        if ttype == STRUCT:
            return self.struct()
        raise ThriftError(f"unknown Thrift type {ttype}")

    def struct(self):
        fields, last = [], 0
        while True:
            head = self.byte()
            ttype = head & 0x0F
            if ttype == STOP:
                return Struct(fields)
            delta = head >> 4
            fid = last + delta if delta else self.svarint()
            if ttype in (TRUE, FALSE):
                fields.append([fid, BOOL, ttype == TRUE])
            else:
                fields.append([fid, ttype, self.value(ttype)])
            last = fid


def write_value(out, ttype, v):
    if isinstance(v, Raw):
        out += v.data
    elif ttype in (TRUE, FALSE):
        out.append(TRUE if v else FALSE)
    elif ttype == BYTE:
        out.append(v & 0xFF)
    elif ttype in (I16, I32, I64):
        out += varint(zigzag(v) & 0xFFFFFFFFFFFFFFFF)
    elif ttype == DOUBLE:
        out += struct.pack("<d", v)
    elif ttype == BINARY:
        out += varint(len(v)) + v
    elif ttype == UUID:
        out += v
    elif ttype in (LIST, SET):
        out += list_header(v.elem_type, len(v.items))
        for item in v.items:
            write_value(out, v.elem_type, item)
    elif ttype == MAP:
        out += varint(len(v.pairs))
        if v.pairs:
            out.append(v.key_type << 4 | v.value_type)
        for k, val in v.pairs:
            write_value(out, v.key_type, k)
            write_value(out, v.value_type, val)
    elif ttype == STRUCT:
        write_struct(out, v)
    else:
        raise ThriftError(f"unknown Thrift type {ttype}")


def list_header(elem_type, size):
    if size < 15:
        return bytes([size << 4 | elem_type])
    return bytes([0xF0 | elem_type]) + varint(size)


def field_header(fid, ttype, last):
    # The short form carries the id as a delta of 1 to 15 from the last one.
    if 0 < fid - last <= 15:
        return bytes([(fid - last) << 4 | ttype])
    return bytes([ttype]) + varint(zigzag(fid) & 0xFFFF)


def write_struct(out, s):
    last = 0
    for fid, ttype, v in s.fields:
        if ttype in (TRUE, FALSE) and not isinstance(v, Raw):
            out += field_header(fid, TRUE if v else FALSE, last)
        else:
            out += field_header(fid, ttype, last)
            write_value(out, ttype, v)
        last = fid
    out.append(STOP)


def encode(s):
    out = bytearray()
    write_struct(out, s)
    return bytes(out)


def encode_value(ttype, v):
    out = bytearray()
    write_value(out, ttype, v)
    return bytes(out)


def forged_list(lst, declared):
    """A list whose header declares `declared` elements, followed by the
    ones it really has."""
    out = bytearray(list_header(lst.elem_type, declared))
    for item in lst.items:
        write_value(out, lst.elem_type, item)
    return Raw(bytes(out))


def forged_string(value, declared):
    """A string whose length prefix declares `declared` bytes, followed by
    the ones it really has."""
    return Raw(varint(declared) + value)


# ---------------------------------------------------------------------------
# Parquet's enumerations and field ids (parquet.thrift)


class T:  # physical types
    BOOLEAN, INT32, INT64, INT96, FLOAT, DOUBLE, BYTE_ARRAY, FIXED_LEN_BYTE_ARRAY = (
        range(8)
    )


class Codec:
    UNCOMPRESSED, SNAPPY, GZIP, LZO, BROTLI, LZ4, ZSTD, LZ4_RAW = range(8)


class PageType:
    DATA_PAGE, INDEX_PAGE, DICTIONARY_PAGE, DATA_PAGE_V2 = range(4)


REQUIRED, OPTIONAL, REPEATED = range(3)

# FileMetaData
(
    FMD_VERSION,
    FMD_SCHEMA,
    FMD_NUM_ROWS,
    FMD_ROW_GROUPS,
    FMD_KV,
    FMD_CREATED_BY,
    FMD_COLUMN_ORDERS,
) = 1, 2, 3, 4, 5, 6, 7
# SchemaElement
SE_TYPE, SE_TYPE_LENGTH, SE_REPETITION, SE_NAME, SE_NUM_CHILDREN = 1, 2, 3, 4, 5
# RowGroup
(
    RG_COLUMNS,
    RG_TOTAL_BYTE_SIZE,
    RG_NUM_ROWS,
    RG_FILE_OFFSET,
    RG_TOTAL_COMPRESSED_SIZE,
) = 1, 2, 3, 5, 6
# ColumnChunk
CC_FILE_PATH, CC_FILE_OFFSET, CC_META = 1, 2, 3
CC_OFFSET_INDEX_OFFSET, CC_COLUMN_INDEX_OFFSET = 4, 6
# ColumnMetaData
CMD_TYPE, CMD_ENCODINGS, CMD_PATH, CMD_CODEC, CMD_NUM_VALUES = 1, 2, 3, 4, 5
CMD_TOTAL_UNCOMPRESSED, CMD_TOTAL_COMPRESSED, CMD_KV = 6, 7, 8
(
    CMD_DATA_PAGE_OFFSET,
    CMD_INDEX_PAGE_OFFSET,
    CMD_DICTIONARY_PAGE_OFFSET,
    CMD_STATISTICS,
) = 9, 10, 11, 12
CMD_BLOOM_FILTER_OFFSET = 14
CMD_SIZE_STATISTICS = 16
# Statistics
ST_MAX, ST_MIN, ST_MAX_VALUE, ST_MIN_VALUE = 1, 2, 5, 6
# PageHeader
PH_TYPE, PH_UNCOMPRESSED, PH_COMPRESSED, PH_CRC = 1, 2, 3, 4
PH_DATA, PH_DICTIONARY, PH_DATA_V2 = 5, 7, 8
# DataPageHeader
DP_NUM_VALUES, DP_ENCODING, DP_DEF_ENCODING, DP_REP_ENCODING, DP_STATISTICS = (
    1,
    2,
    3,
    4,
    5,
)
# DictionaryPageHeader
DICT_NUM_VALUES = 1
# DataPageHeaderV2
V2_NUM_VALUES, V2_NUM_NULLS, V2_NUM_ROWS, V2_ENCODING = 1, 2, 3, 4
V2_DEF_LENGTH, V2_REP_LENGTH, V2_IS_COMPRESSED, V2_STATISTICS = 5, 6, 7, 8
# ColumnIndex
CI_NULL_PAGES, CI_MIN_VALUES, CI_MAX_VALUES, CI_BOUNDARY_ORDER = 1, 2, 3, 4
CI_NULL_COUNTS, CI_REPETITION_HISTOGRAMS, CI_DEFINITION_HISTOGRAMS = 5, 6, 7
# OffsetIndex
OI_PAGE_LOCATIONS, OI_UNENCODED_BYTES = 1, 2

MAGIC = b"PAR1"
I32_MAX = 2**31 - 1


# ---------------------------------------------------------------------------
# The file: pages, column chunks, footer


class Page:
    def __init__(self, header, payload):
        self.header, self.payload = header, payload
        # The sizes the control's header gave, against which the chunk's
        # totals are moved when the header changes.
        self.original_uncompressed, self.original_compressed = self.declared_sizes()

    @property
    def type(self):
        return self.header.get(PH_TYPE)

    @property
    def data_header(self):
        """The DataPageHeader, DataPageHeaderV2 or DictionaryPageHeader."""
        for fid in (PH_DATA, PH_DATA_V2, PH_DICTIONARY):
            if self.header.has(fid):
                return self.header.get(fid)
        return None

    def declared_sizes(self):
        return self.header.get(PH_UNCOMPRESSED, 0), self.header.get(PH_COMPRESSED, 0)

    def set_payload(self, payload, uncompressed_size=None):
        """New page bytes; the header's sizes (and checksum, if it has one)
        follow them. uncompressed_size is the inflated size of a compressed
        payload; without it the payload is taken as uncompressed."""
        self.payload = payload
        self.header.set(PH_COMPRESSED, I32, len(payload))
        self.header.set(
            PH_UNCOMPRESSED,
            I32,
            len(payload) if uncompressed_size is None else uncompressed_size,
        )
        if self.header.has(PH_CRC):
            self.header.set(
                PH_CRC,
                I32,
                struct.unpack("<i", struct.pack("<I", zlib.crc32(payload)))[0],
            )


class Chunk:
    def __init__(self, column_chunk, start, pages, header_bytes):
        self.column_chunk = column_chunk
        self.meta = column_chunk.get(CC_META)
        self.start = start  # where it was in the control file
        self.pages = pages
        self.header_bytes = (
            header_bytes  # the control's page header bytes, for --self-test
        )
        self.column_index = self.offset_index = None
        # The control's totals, which write() moves by what the pages moved
        # (so that writing twice gives the same file); its pages' sizes are
        # summed here, before a class removes a page or adds one.
        self.original_total_uncompressed = self.meta.get(CMD_TOTAL_UNCOMPRESSED)
        self.original_pages_uncompressed = self.original_pages_compressed = 0
        for p, hb in zip(pages, header_bytes, strict=True):
            self.original_pages_uncompressed += len(hb) + p.original_uncompressed
            self.original_pages_compressed += len(hb) + p.original_compressed

    @property
    def data_pages(self):
        return [p for p in self.pages if p.type != PageType.DICTIONARY_PAGE]

    @property
    def dictionary_page(self):
        for p in self.pages:
            if p.type == PageType.DICTIONARY_PAGE:
                return p
        return None


# What sits between the last column chunk and the footer, by the fields of
# ColumnChunk (offset, length) or ColumnMetaData that point at it.
TAIL_KINDS = (
    ("column_index", CC_COLUMN_INDEX_OFFSET, "cc"),
    ("offset_index", CC_OFFSET_INDEX_OFFSET, "cc"),
    ("bloom_filter", CMD_BLOOM_FILTER_OFFSET, "md"),
)


class ParquetFile:
    """A control file taken apart: its footer as a Struct, each column chunk
    as its pages, and the page indexes and bloom filters after them. write()
    lays it out again, moving every offset and size the footer and the
    offset indexes hold to where the pages now are."""

    def __init__(self, data):
        self.data = data
        if len(data) < 12 or data[:4] != MAGIC or data[-4:] != MAGIC:
            raise ValueError("not a Parquet file")
        footer_len = struct.unpack("<I", data[-8:-4])[0]
        self.footer_start = len(data) - 8 - footer_len
        self.footer_bytes = data[self.footer_start : -8]
        reader = Reader(self.footer_bytes)
        self.meta = reader.struct()
        if reader.pos != footer_len:
            raise ValueError("footer has bytes after its FileMetaData")
        self.chunks = []  # per row group, per column
        # The control's total_byte_size and total_compressed_size.
        self.row_group_sizes = []
        end = 4
        for rg in self.meta.get(FMD_ROW_GROUPS).items:
            self.row_group_sizes.append(
                (rg.get(RG_TOTAL_BYTE_SIZE), rg.get(RG_TOTAL_COMPRESSED_SIZE))
            )
            row = []
            for cc in rg.get(RG_COLUMNS).items:
                row.append(self._read_chunk(cc))
                end = max(end, row[-1].start + row[-1].meta.get(CMD_TOTAL_COMPRESSED))
            self.chunks.append(row)
        self.tail = []  # (offset, kind, chunk, raw bytes) in file order
        for row in self.chunks:
            for chunk in row:
                for kind, fid, where in TAIL_KINDS:
                    holder = chunk.column_chunk if where == "cc" else chunk.meta
                    offset, length = holder.get(fid), holder.get(fid + 1)
                    if offset is None:
                        continue
                    if length is None:
                        raise ValueError(f"{kind} without its length")
                    self.tail.append(
                        (offset, kind, chunk, data[offset : offset + length])
                    )
        self.tail.sort(key=lambda t: t[0])
        pos = end
        for offset, kind, chunk, raw in self.tail:
            if offset != pos:
                raise ValueError(
                    "bytes between the column chunks and the footer that "
                    "nothing points at"
                )
            pos += len(raw)
            if kind != "bloom_filter":
                reader = Reader(raw)
                setattr(chunk, kind, reader.struct())
                if reader.pos != len(raw):
                    raise ValueError(f"{kind} longer than its struct")
        if pos != self.footer_start:
            raise ValueError(
                "bytes between the column chunks and the footer that nothing points at"
            )

    def _read_chunk(self, cc):
        md = cc.get(CC_META)
        start = md.get(CMD_DATA_PAGE_OFFSET)
        dict_offset = md.get(CMD_DICTIONARY_PAGE_OFFSET)
        if dict_offset is not None and 0 < dict_offset < start:
            start = dict_offset
        end = start + md.get(CMD_TOTAL_COMPRESSED)
        pages, header_bytes, pos = [], [], start
        while pos < end:
            reader = Reader(self.data, pos)
            header = reader.struct()
            size = header.get(PH_COMPRESSED)
            header_bytes.append(self.data[pos : reader.pos])
            pages.append(Page(header, self.data[reader.pos : reader.pos + size]))
            pos = reader.pos + size
        if pos != end:
            raise ValueError("pages overrun their column chunk")
        return Chunk(cc, start, pages, header_bytes)

    @property
    def chunk(self):
        """The one column chunk of a single-column, single-row-group control."""
        return self.chunks[0][0]

    @property
    def leaf(self):
        return self.meta.get(FMD_SCHEMA).items[-1]

    def levels(self):
        """Maximum repetition and definition levels of the control's one
        leaf column (a flat schema: the root and the leaf)."""
        rep = self.leaf.get(SE_REPETITION)
        return (1 if rep == REPEATED else 0), (1 if rep in (OPTIONAL, REPEATED) else 0)

    def write(self, edit_footer=None):
        """The file as bytes, laid out again. edit_footer(meta, layout) runs
        after the offsets are set and before the footer is encoded, for the
        classes that forge an offset: layout["footer_start"] is where the
        footer goes."""
        body = bytearray(MAGIC)
        # A class may drop row groups (or all of them): the sizes of the
        # control's stop where the row groups do.
        for rg, row, (byte_size, compressed_size) in zip(
            self.meta.get(FMD_ROW_GROUPS).items,
            self.chunks,
            self.row_group_sizes,
            strict=False,
        ):
            d_uncompressed = d_compressed = 0
            for chunk in row:
                self._lay_out(chunk, body)
                d_uncompressed += chunk.d_uncompressed
                d_compressed += chunk.d_compressed
            # Row group sizes are sums over the chunks: they move by what the
            # chunks moved, whatever the writer counts in them.
            if byte_size is not None:
                rg.set(RG_TOTAL_BYTE_SIZE, I64, byte_size + d_uncompressed)
            if compressed_size is not None:
                rg.set(RG_TOTAL_COMPRESSED_SIZE, I64, compressed_size + d_compressed)
            if rg.has(RG_FILE_OFFSET) and row:
                rg.set(RG_FILE_OFFSET, I64, row[0].new_start)
        for _, kind, chunk, raw in self.tail:
            if kind == "offset_index":
                self._move_page_locations(chunk)
            data = raw if kind == "bloom_filter" else encode(getattr(chunk, kind))
            for k, fid, where in TAIL_KINDS:
                if k == kind:
                    holder = chunk.column_chunk if where == "cc" else chunk.meta
                    holder.set(fid, I64, len(body))
                    holder.set(fid + 1, I32, len(data))
            body += data
        layout = {"footer_start": len(body)}
        if edit_footer:
            edit_footer(self.meta, layout)
        footer = encode(self.meta)
        return bytes(body) + footer + struct.pack("<I", len(footer)) + MAGIC

    @staticmethod
    def _move_page_locations(chunk):
        locations = chunk.offset_index.get(1).items
        pages = chunk.data_pages
        if len(locations) != len(pages):
            raise ValueError("offset index does not list the chunk's data pages")
        for loc, page in zip(locations, pages, strict=True):
            loc.set(1, I64, page.new_offset)
            loc.set(2, I32, page.new_size)

    @staticmethod
    def _lay_out(chunk, body):
        md = chunk.meta
        new_uncompressed = 0
        chunk.new_start = len(body)
        first_data = dictionary = None
        for p in chunk.pages:
            p.new_offset = len(body)
            if p.type == PageType.DICTIONARY_PAGE and dictionary is None:
                dictionary = p.new_offset
            elif p.type != PageType.DICTIONARY_PAGE and first_data is None:
                first_data = p.new_offset
            header = encode(p.header)
            body += header
            body += p.payload
            p.new_size = len(body) - p.new_offset
            # What the header now says, forged or not: the chunk's total
            # agrees with its pages' headers.
            new_uncompressed += len(header) + p.header.get(PH_UNCOMPRESSED, 0)
        new_compressed = len(body) - chunk.new_start
        chunk.d_uncompressed = new_uncompressed - chunk.original_pages_uncompressed
        chunk.d_compressed = new_compressed - chunk.original_pages_compressed
        md.set(
            CMD_DATA_PAGE_OFFSET,
            I64,
            first_data if first_data is not None else chunk.new_start,
        )
        if md.has(CMD_DICTIONARY_PAGE_OFFSET) and dictionary is not None:
            md.set(CMD_DICTIONARY_PAGE_OFFSET, I64, dictionary)
        md.set(CMD_TOTAL_COMPRESSED, I64, new_compressed)
        md.set(
            CMD_TOTAL_UNCOMPRESSED,
            I64,
            chunk.original_total_uncompressed + chunk.d_uncompressed,
        )
        # ColumnChunk.file_offset: the controls write 0; a writer that put the
        # chunk's start there gets the new start.
        cc = chunk.column_chunk
        if cc.get(CC_FILE_OFFSET) == chunk.start:
            cc.set(CC_FILE_OFFSET, I64, chunk.new_start)


# ---------------------------------------------------------------------------
# The RLE / bit-packed hybrid of levels, dictionary indices and booleans


def hybrid_decode(data, bit_width, count):
    """The first `count` values of a hybrid run sequence, and how many bytes
    the runs that hold them take."""
    values, pos, width = [], 0, (bit_width + 7) // 8
    mask = (1 << bit_width) - 1
    while len(values) < count:
        reader = Reader(data, pos)
        head = reader.uvarint()
        pos = reader.pos
        if head & 1:  # bit-packed: head >> 1 groups of eight values
            n = (head >> 1) * 8
            packed = int.from_bytes(data[pos : pos + n * bit_width // 8], "little")
            pos += n * bit_width // 8
            values += [(packed >> (i * bit_width)) & mask for i in range(n)]
        else:  # a run: head >> 1 repeats of one value
            values += [int.from_bytes(data[pos : pos + width], "little")] * (head >> 1)
            pos += width
    return values[:count], pos


def rle_run(count, value, bit_width):
    return varint(count << 1) + value.to_bytes((bit_width + 7) // 8, "little")


def bit_packed(values, bit_width):
    """Values bit-packed in groups of eight, the last group padded with 0."""
    values = list(values) + [0] * (-len(values) % 8)
    packed = 0
    for i, v in enumerate(values):
        packed |= v << (i * bit_width)
    return varint((len(values) // 8) << 1 | 1) + packed.to_bytes(
        len(values) * bit_width // 8, "little"
    )


# ---------------------------------------------------------------------------
# DELTA_BINARY_PACKED (Encodings.md, "Delta Encoding"): the lengths of the
# DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY encodings too


def delta_binary_packed_decode(data, pos=0):
    """A DELTA_BINARY_PACKED stream at pos: (its values, where it ends, its
    block size, its miniblocks per block). Miniblocks past the last value
    take no bytes, whatever their bit width says."""
    reader = Reader(data, pos)
    block_size, miniblocks, count = reader.uvarint(), reader.uvarint(), reader.uvarint()
    if not block_size or not miniblocks or block_size % miniblocks:
        raise ValueError("DELTA_BINARY_PACKED header of no block or miniblock")
    per_miniblock = block_size // miniblocks
    values = [reader.svarint()] if count else []
    while len(values) < count:
        min_delta = reader.svarint()
        widths = reader.take(miniblocks)
        for width in widths:
            if len(values) == count:
                break
            packed = int.from_bytes(reader.take(per_miniblock * width // 8), "little")
            mask = (1 << width) - 1
            for i in range(min(per_miniblock, count - len(values))):
                values.append(values[-1] + min_delta + ((packed >> (i * width)) & mask))
    return values, reader.pos, block_size, miniblocks


def delta_binary_packed(values, block_size=128, miniblocks=4):
    """values as DELTA_BINARY_PACKED: each block's minimum delta, each
    miniblock packed at the fewest bits its deltas need, the bit widths of
    the miniblocks past the last value 0."""
    per_miniblock = block_size // miniblocks
    out = bytearray(varint(block_size) + varint(miniblocks) + varint(len(values)))
    out += varint(zigzag(values[0]) & 0xFFFFFFFFFFFFFFFF) if values else b""
    deltas = [b - a for a, b in itertools.pairwise(values)]
    for start in range(0, len(deltas), block_size):
        block = deltas[start : start + block_size]
        min_delta = min(block)
        out += varint(zigzag(min_delta) & 0xFFFFFFFFFFFFFFFF)
        groups = [
            [d - min_delta for d in block[i : i + per_miniblock]]
            for i in range(0, len(block), per_miniblock)
        ]
        widths = [max(group).bit_length() for group in groups]
        out += bytes(widths + [0] * (miniblocks - len(groups)))
        for group, width in zip(groups, widths, strict=True):
            packed = 0
            for i, d in enumerate(group):
                packed |= d << (i * width)
            out += packed.to_bytes(per_miniblock * width // 8, "little")
    return bytes(out)
