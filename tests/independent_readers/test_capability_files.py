"""Every file the capability check writes and reads back as a round trip,
read by DuckDB: its codec and every value of its column, as the example
file's are checked.

fastparquet is not run on these files: on int64_field with
DELTA_BINARY_PACKED in version 1 pages it dies of a floating-point
exception, which would end the whole session, and it has no decoder for
several of the encodings (see the README)."""

import duckdb
import pytest

from tests.independent_readers.conftest import (
    capability_files,
    capability_release,
    release_tuple,
)
from tests.independent_readers.readers import DuckDB, assert_every_row


def plain_pages(result):
    """Whether the file's data pages hold values rather than dictionary
    indices: an encoding asked for, BOOLEAN's default, or a fallback."""
    return (
        result["encoding"] != "default"
        or result["column"] == "boolean_field"
        or result["layout"] == "dictionary-fallback"
    )


def disagreement(release, result):
    """Why DuckDB cannot read the combination's file as libparquet of this
    release wrote it, or None. libparquet reads every one of these back."""
    if result["column"] == "flba_field" and result["encoding"] == "BYTE_STREAM_SPLIT":
        return (
            f"DuckDB {duckdb.__version__} reads BYTE_STREAM_SPLIT only for "
            "FLOAT, DOUBLE, INT32 and INT64, not FIXED_LEN_BYTE_ARRAY"
        )
    if (
        release_tuple(release) < (3, 0, 0)
        and result["page_version"] == 2
        and result["codec"] != "UNCOMPRESSED"
        and plain_pages(result)
    ):
        return (
            f'DuckDB {duckdb.__version__} misreads, or refuses with "Out '
            'of buffer", compressed version 2 data pages of values (not '
            f"of dictionary indices) as libparquet {release} writes them"
        )
    return None


def codec_in_file(release, result):
    """The codec the file's footer names. From 5.0 to 8.0, libparquet's LZ4
    was LZ4's raw block format, and the footer names it so: LZ4_RAW (9.0
    made LZ4 the Hadoop-framed codec again and added LZ4_RAW beside it)."""
    if result["codec"] == "LZ4" and (5, 0, 0) <= release_tuple(release) < (9, 0, 0):
        return "LZ4_RAW"
    return result["codec"]


def cases():
    _, results, _ = capability_files()
    release = capability_release()
    for result in results:
        reason = disagreement(release, result)
        marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
        yield pytest.param(
            release, result, marks=marks, id=result["file"][: -len(".parquet")]
        )


@pytest.mark.parametrize("release, result", cases())
def test_duckdb_reads_codec_and_every_row(release, result):
    directory, _, _ = capability_files()
    reader = DuckDB(directory / result["file"])
    assert reader.codecs() == [codec_in_file(release, result)]
    name = result["column"]
    assert_every_row(reader, name)
