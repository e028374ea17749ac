#!/usr/bin/env bash
# Writes the example columns with parquet-java 1.6.0 into OUTDIR, with manifest.json.
#
#   generate.sh OUTDIR BUILDDIR
writer=parquet-java-1.6
# com.twitter named its packages parquet.*, before the move to Apache.
packages=parquet
source "$(dirname "${BASH_SOURCE[0]}")/../parquet-java-past/write-release.sh" "$@"
