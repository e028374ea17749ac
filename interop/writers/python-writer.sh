#!/usr/bin/env bash
# What each Python writer's generate.sh does: a venv in BUILDDIR with the
# writer's pinned requirements (made again only when they change), then its
# write_files.py writes the files and manifest.json into OUTDIR.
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

# A writer that is a package runs as a module from the top of the checkout,
# importing the shared code absolutely; the others run as scripts.
if [[ -e $here/__init__.py ]]; then
    (cd "$here/../../.." && "$build/venv/bin/python" -m "interop.writers.$writer.write_files" "$out") \
        2>>"$log" || fail "writing the files failed"
else
    "$build/venv/bin/python" "$here/write_files.py" "$out" 2>>"$log" || fail "writing the files failed"
fi
