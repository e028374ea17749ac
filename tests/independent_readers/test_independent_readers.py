"""The example file as Parquet readers that share no code with libparquet
see it: DuckDB (its own C++ reader) and fastparquet (Python with cramjam's
Rust Snappy). Each is checked on the schema it reports and on every value of
all 500 rows of every column it can represent."""

import pytest

from tests.independent_readers.readers import (
    EXPECTED,
    READERS,
    SCHEMA,
    assert_every_row,
)

# Where a reader disagrees with what the file holds, and why it is the
# reader's doing. Strict: a reader that starts to agree fails the test, so
# that the entry is removed.
DISAGREEMENTS = {
    (
        "fastparquet",
        "int64_field",
    ): "fastparquet cannot read a bare REPEATED primitive column, which the "
    "Parquet format allows (a repeated field outside a LIST group is a "
    "list of required elements); it fails with an IndexError",
    (
        "fastparquet",
        "flba_field",
    ): "fastparquet returns FIXED_LEN_BYTE_ARRAY values as numpy fixed-width "
    "bytes, which drop trailing zero bytes: rows 0 and 256 read as b''",
}


@pytest.fixture(params=READERS, ids=lambda reader: reader.name)
def reader(request, example_file):
    return request.param(example_file)


def test_schema(reader):
    assert reader.schema() == SCHEMA


def test_every_column_chunk_is_snappy(reader):
    assert reader.codecs() == ["SNAPPY"] * 8


def column_case(reader_class, name):
    reason = DISAGREEMENTS.get((reader_class.name, name))
    marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
    return pytest.param(
        reader_class, name, marks=marks, id=f"{reader_class.name}-{name}"
    )


@pytest.mark.parametrize(
    "reader_class,name",
    [column_case(reader_class, name) for reader_class in READERS for name in EXPECTED],
)
def test_every_row_of_the_column(reader_class, name, example_file):
    reader = reader_class(example_file)
    assert_every_row(reader, name)
