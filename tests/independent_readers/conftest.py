"""One run of the program for the whole session; its file is what every
reader is checked against. READER_WRITER_FILE names a file written
elsewhere (on another architecture, say) to check instead."""

import os
import subprocess

import pytest


@pytest.fixture(scope="session")
def example_file(tmp_path_factory):
    given = os.environ.get("READER_WRITER_FILE")
    if given:
        if not os.path.isfile(given):
            pytest.fail(f"READER_WRITER_FILE={given}: no such file")
        return given
    program = os.environ.get("READER_WRITER_PROGRAM")
    if not program:
        pytest.fail("READER_WRITER_PROGRAM must name the program to run")
    directory = tmp_path_factory.mktemp("run")
    run = subprocess.run([program], cwd=directory, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120,
                         check=False)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, "Parquet Writing and Reading Complete\n", "")
    return directory / "parquet_cpp_example.parquet"
