"""A file's footer, page headers, page index and page checksums as
fastparquet's Thrift decoder reads them: a reader of the structures that
shares no code with libparquet, for what DuckDB does not expose."""

import collections
import struct
import zlib

import numpy as np
from fastparquet.cencoding import NumpyIO, from_buffer

# PageType and FieldRepetitionType of the Thrift definitions.
DATA_PAGE, DICTIONARY_PAGE, DATA_PAGE_V2 = 0, 2, 3
REQUIRED, REPEATED = 0, 2


class File:
    """A plaintext-footer file's bytes and footer (FileMetaData)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        assert self.data[:4] == b"PAR1", "not a plaintext Parquet file"
        assert self.data[-4:] == b"PAR1", (
            f"the file ends in {self.data[-4:]!r}, not PAR1"
        )
        (length,) = struct.unpack("<i", self.data[-8:-4])
        self.footer = self.thrift(len(self.data) - 8 - length, "FileMetaData")
        # The same footer as {field id: value}, by the decoder below, for
        # the fields fastparquet's definitions do not have (size
        # statistics), and bytes as they are.
        self.fields, _ = compact_struct(self.data, len(self.data) - 8 - length)

    def leaves(self):
        """(path, maximum repetition level, maximum definition level) of
        each leaf column in order: the REPEATED fields on its path, and the
        fields that are not REQUIRED."""
        elements = iter(self.footer.schema[1:])
        leaves = []

        def walk(path, repetition, definition):
            element = next(elements)
            path = path + (element.name.decode(),)
            repetition += element.repetition_type == REPEATED
            definition += element.repetition_type != REQUIRED
            if not element.num_children:
                leaves.append((path, repetition, definition))
            for _ in range(element.num_children or 0):
                walk(path, repetition, definition)

        for _ in range(self.footer.schema[0].num_children):
            walk((), 0, 0)
        return leaves

    def repetition_levels(self, chunk, max_level):
        """The repetition levels of each data page of a chunk of a repeated
        column, uncompressed: those of a version 2 page after its header,
        those of a version 1 page first in its data, after their length."""
        assert chunk.meta_data.codec == 0, "only uncompressed pages"
        levels = []
        for offset, header, length in self.pages(chunk):
            start = offset + length
            if header.type == DATA_PAGE_V2:
                page = header.data_page_header_v2
                levels.append(
                    rle_bit_packed(
                        self.data, start, max_level.bit_length(), page.num_values
                    )
                )
            elif header.type == DATA_PAGE:
                levels.append(
                    rle_bit_packed(
                        self.data,
                        start + 4,
                        max_level.bit_length(),
                        header.data_page_header.num_values,
                    )
                )
        return levels

    def thrift(self, offset, name):
        """The structure NAME decoded at OFFSET, and nothing more."""
        return self.thrift_and_end(offset, name)[0]

    def thrift_and_end(self, offset, name):
        """The structure NAME decoded at OFFSET, and the offset after it."""
        buffer = NumpyIO(np.frombuffer(self.data, dtype=np.uint8))
        buffer.seek(offset)
        value = from_buffer(buffer, name)
        return value, buffer.tell()

    def chunks(self):
        """(row group, its first row, column number, ColumnChunk) of every
        column chunk."""
        first_row = 0
        for g, group in enumerate(self.footer.row_groups):
            for c, chunk in enumerate(group.columns):
                yield g, first_row, c, chunk
            first_row += group.num_rows

    def pages(self, chunk):
        """(offset, PageHeader, header length) of every page of the chunk,
        walked from its first page to the end of its compressed bytes."""
        meta = chunk.meta_data
        offset = meta.data_page_offset
        if meta.dictionary_page_offset is not None:
            offset = min(offset, meta.dictionary_page_offset)
        end = offset + meta.total_compressed_size
        pages = []
        while offset < end:
            header, data = self.thrift_and_end(offset, "PageHeader")
            pages.append((offset, header, data - offset))
            offset = data + header.compressed_page_size
        assert offset == end, f"the pages end at {offset}, the chunk's bytes at {end}"
        return pages

    def page_checksum_mismatches(self, chunk):
        """The offsets of the chunk's pages that carry a crc other than the
        CRC-32 of their compressed bytes."""
        mismatched = []
        for offset, header, length in self.pages(chunk):
            start = offset + length
            crc = zlib.crc32(self.data[start : start + header.compressed_page_size])
            # The header holds the CRC as a signed 32-bit integer.
            if header.crc is not None and crc != header.crc & 0xFFFFFFFF:
                mismatched.append(offset)
        return mismatched

    def offset_index(self, chunk):
        if chunk.offset_index_offset is None:
            return None
        return self.thrift(chunk.offset_index_offset, "OffsetIndex")

    def column_index(self, chunk):
        """The chunk's ColumnIndex, by the decoder below: fastparquet's
        reads its list of booleans (null_pages) as something else."""
        if chunk.column_index_offset is None:
            return None
        fields, end = compact_struct(self.data, chunk.column_index_offset)
        assert end - chunk.column_index_offset == chunk.column_index_length, (
            "the column index is not as long as the footer says"
        )
        return ColumnIndex(
            null_pages=fields[1],
            min_values=fields[2],
            max_values=fields[3],
            boundary_order=fields[4],
            null_counts=fields.get(5),
        )


ColumnIndex = collections.namedtuple(
    "ColumnIndex", "null_pages min_values max_values boundary_order null_counts"
)


def rle_bit_packed(data, offset, bit_width, count):
    """COUNT levels in the format's hybrid of runs and bit-packed groups of
    eight, each run or group after a varint header."""
    values = []
    mask = (1 << bit_width) - 1
    while len(values) < count:
        header, offset = varint(data, offset)
        if header & 1:
            groups = header >> 1
            packed = int.from_bytes(
                data[offset : offset + groups * bit_width], "little"
            )
            offset += groups * bit_width
            values += [packed >> (k * bit_width) & mask for k in range(groups * 8)]
        else:
            width = (bit_width + 7) // 8
            value = int.from_bytes(data[offset : offset + width], "little")
            offset += width
            values += [value] * (header >> 1)
    return values[:count]


def varint(data, offset):
    value = shift = 0
    while True:
        byte = data[offset]
        offset += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, offset


def zigzag(n):
    return n >> 1 ^ -(n & 1)


def compact_value(data, offset, kind):
    """One value of Thrift's compact protocol: (value, offset after)."""
    if kind in (1, 2):  # a boolean element of a list: one byte, 1 is true
        return data[offset] == 1, offset + 1
    if kind == 3:
        return struct.unpack_from("<b", data, offset)[0], offset + 1
    if kind in (4, 5, 6):
        n, offset = varint(data, offset)
        return zigzag(n), offset
    if kind == 7:
        return struct.unpack_from("<d", data, offset)[0], offset + 8
    if kind == 8:
        n, offset = varint(data, offset)
        return bytes(data[offset : offset + n]), offset + n
    if kind in (9, 10):
        header = data[offset]
        offset += 1
        size, element = header >> 4, header & 0x0F
        if size == 15:
            size, offset = varint(data, offset)
        values = []
        for _ in range(size):
            value, offset = compact_value(data, offset, element)
            values.append(value)
        return values, offset
    if kind == 12:
        return compact_struct(data, offset)
    raise AssertionError(f"compact type {kind} at {offset}")


def compact_struct(data, offset):
    """A struct of Thrift's compact protocol as {field id: value}, and the
    offset after it."""
    fields, field = {}, 0
    while True:
        header = data[offset]
        offset += 1
        if header == 0:
            return fields, offset
        delta, kind = header >> 4, header & 0x0F
        if delta:
            field += delta
        else:
            n, offset = varint(data, offset)
            field = zigzag(n)
        if kind in (1, 2):  # a boolean field: its value is its type
            fields[field] = kind == 1
        else:
            fields[field], offset = compact_value(data, offset, kind)
