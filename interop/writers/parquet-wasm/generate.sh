#!/usr/bin/env bash
# Installs parquet-wasm and apache-arrow (the versions package-lock.json pins) into
# BUILDDIR and writes its files and manifest.json into OUTDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../node-writer.sh" parquet-wasm write.mjs "$@"
