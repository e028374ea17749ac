#!/usr/bin/env bash
# Installs parquetjs 0.11 (2018; the version package-lock.json pins) into
# BUILDDIR and writes its files and manifest.json into OUTDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../node-writer.sh" parquetjs-0.11 write.cjs "$@"
