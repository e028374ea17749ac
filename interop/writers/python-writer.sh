#!/usr/bin/env bash
# What each Python writer's generate.sh does: a venv in BUILDDIR with the
# writer's pinned requirements (made again only when they change), then its
# write_files.py writes the files and manifest.json into OUTDIR. It imports
# the writers' shared module (and an older release's writer, today's writer)
# as packages from the project root, which PYTHONPATH names: a folder named
# for a release (duckdb-0.8) is no package, so each runs by its path.
#
#   python-writer.sh WRITER OUTDIR BUILDDIR [PIP_OPTION...]
set -euo pipefail

if (($# < 3)); then
    echo "usage: python-writer.sh WRITER OUTDIR BUILDDIR [PIP_OPTION...]" >&2
    exit 2
fi
writer=$1
folders=("$2" "$3")
shift 3
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" "${folders[@]}"
root=$(cd "$here/../.." && pwd)
here=$here/$writer
log=$build/generate.log
: >"$log"

# Each failure's line ends with the last line the venv's tools wrote.
fail() {
    echo "$writer: $1 ($(tail -n 1 "$log"); log: $log)" >&2
    exit 1
}

if ! cmp -s "$here/requirements.txt" "$build/requirements.installed"; then
    rm -rf "$build/venv" "$build/requirements.installed"
    python3 -m venv "$build/venv" >>"$log" 2>&1 || fail "cannot create a venv"
    "$build/venv/bin/pip" install --no-compile "$@" -r "$here/requirements.txt" >>"$log" 2>&1 \
        || fail "pip install failed"
    cp "$here/requirements.txt" "$build/requirements.installed"
fi

PYTHONPATH=$root "$build/venv/bin/python" "$here/write_files.py" "$out" 2>>"$log" \
    || fail "writing the files failed"
