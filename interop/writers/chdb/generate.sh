#!/usr/bin/env bash
# Writes ClickHouse's files (through chdb) and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
#
# chdb declares pandas and pyarrow, which only its DataFrame results use;
# without them the ClickHouse engine (and its own Parquet writer) is all
# that is installed, and no pyarrow is involved.
exec "$(dirname "$0")/../python-writer.sh" chdb "$@" --no-deps
