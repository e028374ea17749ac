#!/usr/bin/env bash
# Writes DuckDB's files and manifest.json into OUTDIR, from a venv in BUILDDIR.
# Usage: generate.sh OUTDIR BUILDDIR
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: generate.sh OUTDIR BUILDDIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$1" ]; then
    echo "duckdb writer: no folder $1" >&2
    exit 1
fi
out=$(cd "$1" && pwd)
build=$2
mkdir -p "$build"
build=$(cd "$build" && pwd)
log=$build/generate.log
: >"$log"

fail() {
    echo "duckdb writer: $1 ($(tail -n 1 "$log"); log: $log)" >&2
    exit 1
}

# The venv is made again only when the pins change.
if ! cmp -s "$here/requirements.txt" "$build/requirements.installed"; then
    rm -rf "$build/venv" "$build/requirements.installed"
    python3 -m venv "$build/venv" >>"$log" 2>&1 || fail "cannot create a venv"
    "$build/venv/bin/pip" install --no-compile -r "$here/requirements.txt" >>"$log" 2>&1 \
        || fail "pip install failed"
    cp "$here/requirements.txt" "$build/requirements.installed"
fi

"$build/venv/bin/python" "$here/write_files.py" "$out" 2>>"$log" || fail "writing the files failed"
