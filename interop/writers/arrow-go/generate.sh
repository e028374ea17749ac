#!/usr/bin/env bash
# Builds the arrow-go writer (the arrow-go/v18 version go.mod/go.sum pin) in BUILDDIR
# and writes its files and manifest.json into OUTDIR.
#
#   generate.sh OUTDIR BUILDDIR
#
# Modules come from the machine's GOPROXY; the module cache, the build cache
# and the binary stay in BUILDDIR.
set -euo pipefail

writer=arrow-go
source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"
need go -- Debian: golang-go

export GOPATH=$build/gopath GOMODCACHE=$build/gomodcache GOCACHE=$build/gocache
# -modcacherw: the module cache can be deleted like the rest of BUILDDIR;
# -buildvcs=false: the binary does not depend on the state of the work tree.
export GOFLAGS="-mod=readonly -modcacherw -buildvcs=false" GOTOOLCHAIN=local

log=$build/build.log
(cd "$here" && go build -trimpath -o "$build/arrow-go-writer" .) >"$log" 2>&1 ||
  fail "go build failed: $(grep -m1 . "$log" || true) (see $log)"
"$build/arrow-go-writer" "$out"
