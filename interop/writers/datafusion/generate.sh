#!/usr/bin/env bash
# Writes DataFusion's files and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../python-writer.sh" datafusion "$@"
