#!/usr/bin/env bash
# Writes Spark 3.5's files and manifest.json into OUTDIR, from a venv in
# BUILDDIR; Spark runs in local mode on the machine's Java 17.
# Usage: generate.sh OUTDIR BUILDDIR
command -v java >/dev/null || { echo "spark-3.5: java is not on PATH (Debian: openjdk-17-jdk-headless)" >&2; exit 1; }
exec "$(dirname "$0")/../python-writer.sh" spark-3.5 "$@"
