#!/usr/bin/env bash
# Writes polars 0.18's files and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../python-writer.sh" polars-0.18 "$@"
