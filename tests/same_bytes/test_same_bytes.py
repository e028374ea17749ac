"""scripts/same_bytes.py, the byte comparison of the example files written
on different architectures, run on small files that DuckDB writes: it must
find the column chunk, page and row of a difference, tell a footer-only
difference apart, and refuse what is not Parquet in one line."""

import pathlib
import shutil
import subprocess
import sys

import duckdb
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def write(path, value_at_300=300, metadata=""):
    query = (
        f"COPY (SELECT i, CASE WHEN i = 300 THEN {value_at_300} ELSE i "
        f"END AS x, 'k' || i AS s FROM range(1000) t(i)) TO '{path}' "
        f"(FORMAT parquet{metadata})"
    )
    with duckdb.connect() as connection:
        connection.execute(query)
    return path


def same_bytes(reference, other):
    return subprocess.run(
        [sys.executable, "-m", "scripts.same_bytes", reference, other],
        capture_output=True,
        text=True,
        timeout=60,
        check=False,
        cwd=ROOT,
    )


@pytest.fixture
def reference(tmp_path):
    return write(tmp_path / "reference.parquet")


def test_a_copy_has_the_same_bytes(reference, tmp_path):
    copy = tmp_path / "copy.parquet"
    shutil.copy(reference, copy)
    run = same_bytes(reference, copy)
    assert (run.returncode, run.stderr) == (0, "")
    assert run.stdout.startswith("same bytes: ")
    assert run.stdout.count("\n") == 1


def test_a_changed_value_is_found_in_its_chunk_page_and_row(reference, tmp_path):
    run = same_bytes(reference, write(tmp_path / "other.parquet", 7))
    assert (run.returncode, run.stderr) == (1, "")
    lines = run.stdout.splitlines()
    assert lines[1] == "first difference in column chunk 1 (x) of row group 0"
    assert lines[2].startswith("  page 0 (DATA_PAGE): ")
    assert lines[4:] == ["  row 300: 300 in the reference, 7 here"]


def test_a_footer_difference_is_told_apart(reference, tmp_path):
    other = write(tmp_path / "other.parquet", metadata=", KV_METADATA {k: 'v'}")
    run = same_bytes(reference, other)
    assert (run.returncode, run.stderr) == (1, "")
    assert run.stdout.splitlines()[1] == (
        "every column chunk is the same; the footer differs in key_value_metadata"
    )


@pytest.mark.parametrize("content", [None, b"", b"PAR1 not a footer PAR1"])
def test_what_is_not_parquet_is_one_error_line(reference, tmp_path, content):
    other = tmp_path / "other.parquet"
    if content is not None:
        other.write_bytes(content)
    run = same_bytes(reference, other)
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr.startswith("same_bytes.py: ")
    assert run.stderr.count("\n") == 1
