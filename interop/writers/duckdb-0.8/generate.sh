#!/usr/bin/env bash
# Writes DuckDB 0.8's files and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../python-writer.sh" duckdb-0.8 "$@"
