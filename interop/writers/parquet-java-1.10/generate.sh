#!/usr/bin/env bash
# Writes the example columns with parquet-java 1.10.1 into OUTDIR, with manifest.json.
#
#   generate.sh OUTDIR BUILDDIR
writer=parquet-java-1.10
packages=org.apache.parquet
source "$(dirname "${BASH_SOURCE[0]}")/../parquet-java-past/write-release.sh" "$@"
