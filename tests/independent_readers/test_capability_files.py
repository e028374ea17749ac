"""Every file the capability check writes and reads back as a round trip,
read by DuckDB: its codec and every value of its column, as the example
file's are checked.

fastparquet is not run on these files: on int64_field with
DELTA_BINARY_PACKED in version 1 pages it dies of a floating-point
exception, which would end the whole session, and it has no decoder for
several of the encodings (see the README)."""

import duckdb
import pytest

from conftest import capability_files
from readers import DuckDB, assert_every_row


def disagreement(result):
    """Why DuckDB cannot read the combination's file as written, or None.
    Each of these is DuckDB's doing: the Parquet format allows the
    combination and libparquet reads it back."""
    if (result["column"] == "flba_field"
            and result["encoding"] == "BYTE_STREAM_SPLIT"):
        return (f"DuckDB {duckdb.__version__} reads BYTE_STREAM_SPLIT only for "
                "FLOAT, DOUBLE, INT32 and INT64, not FIXED_LEN_BYTE_ARRAY")
    return None


def cases():
    _, results = capability_files()
    for result in results:
        reason = disagreement(result)
        marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
        yield pytest.param(result, marks=marks,
                           id=result["file"][:-len(".parquet")])


@pytest.mark.parametrize("result", cases())
def test_duckdb_reads_codec_and_every_row(result):
    directory, _ = capability_files()
    reader = DuckDB(directory / result["file"])
    assert reader.codecs() == [result["codec"]]
    name = result["column"]
    assert_every_row(reader, name)
