#!/usr/bin/env bash
# Writes Polars' files and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../python-writer.sh" polars "$@"
