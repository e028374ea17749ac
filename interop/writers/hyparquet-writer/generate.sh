#!/usr/bin/env bash
# Installs hyparquet-writer (the version package-lock.json pins) into
# BUILDDIR and writes its files and manifest.json into OUTDIR.
# Usage: generate.sh OUTDIR BUILDDIR
exec "$(dirname "$0")/../node-writer.sh" hyparquet-writer write.mjs "$@"
