#!/usr/bin/env bash
# What each Go writer's generate.sh does: builds the writer's module (the
# versions its go.mod and go.sum pin) into BUILDDIR, then the binary writes
# the files and manifest.json into OUTDIR. Modules come from the machine's
# GOPROXY; the module cache, the build cache and the binary stay in BUILDDIR.
#
#   go-writer.sh WRITER OUTDIR BUILDDIR
set -euo pipefail

if (($# != 3)); then
  echo "usage: go-writer.sh WRITER OUTDIR BUILDDIR" >&2
  exit 2
fi
writer=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" "$@"
here=$here/$writer
need go -- Debian: golang-go

export GOPATH=$build/gopath GOMODCACHE=$build/gomodcache GOCACHE=$build/gocache
# -modcacherw: the module cache can be deleted like the rest of BUILDDIR;
# -buildvcs=false: the binary does not depend on the state of the work tree.
export GOFLAGS="-mod=readonly -modcacherw -buildvcs=false" GOTOOLCHAIN=local

log=$build/build.log
(cd "$here" && go build -trimpath -o "$build/$writer-writer" .) >"$log" 2>&1 ||
  fail "go build failed: $(grep -m1 . "$log" || true) (see $log)"
"$build/$writer-writer" "$out"
