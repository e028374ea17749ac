#!/usr/bin/env bash
# Builds the parquet-go writer (the version go.mod/go.sum pin) in BUILDDIR
# and writes its files and manifest.json into OUTDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../go-writer.sh" parquet-go "$@"
