"""fastparquet writes 8 bytes after the values of every version 1 data page,
inside the page: the page's size counts them, though the format allows no
padding in a data page (README.md, "Data Pages").

The reproducer writes 100 REQUIRED INT32 values, uncompressed PLAIN in one
version 1 data page, which must then be exactly 100 * 4 bytes (no levels for
a required column), and reads the page's size from its header (the Thrift
compact PageHeader: type, uncompressed_page_size, compressed_page_size).
"""

import os
import sys
import tempfile

import fastparquet
import numpy as np
import pandas as pd

VALUES = 100


def varint(data, at):
    value = shift = 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def page_header_sizes(data, at):
    """The first three fields of the PageHeader at `at`, all i32, by id."""
    fields, field_id = {}, 0
    for _ in range(3):
        field_id += data[at] >> 4  # a short field header: delta and type
        value, at = varint(data, at + 1)
        fields[field_id] = (value >> 1) ^ -(value & 1)  # zigzag
    return fields


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "values.parquet")
        frame = pd.DataFrame({"x": np.arange(VALUES, dtype=np.int32)})
        fastparquet.write(path, frame, compression="UNCOMPRESSED", has_nulls=False)
        chunk = fastparquet.ParquetFile(path).fmd.row_groups[0].columns[0].meta_data
        with open(path, "rb") as file:
            data = file.read()
    fields = page_header_sizes(data, chunk.data_page_offset)
    page_type, size = fields[1], fields[2]
    header = chunk.total_uncompressed_size - size  # one page in the chunk
    page = data[chunk.data_page_offset + header :][:size]
    expected = VALUES * 4
    print(
        f"fastparquet {fastparquet.__version__}: {VALUES} REQUIRED INT32 values, "
        f"one PLAIN version 1 data page (page type {page_type}), uncompressed"
    )
    print(f"expected: a page of {expected} bytes, the values alone")
    print(
        f"actual: a page of {size} bytes; after the values: "
        f"{page[expected:].hex() or 'nothing'}"
    )
    if page_type != 0 or page[:expected] != frame["x"].to_numpy().tobytes():
        print("could not run: the page is not the values written", file=sys.stderr)
        return 2
    return 0 if size == expected else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # noqa: BLE001 (any failure to run is one line)
        print(f"could not run: {error}", file=sys.stderr)
        sys.exit(2)
