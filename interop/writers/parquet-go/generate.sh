#!/usr/bin/env bash
# Builds the parquet-go writer (the version go.mod/go.sum pin) in BUILDDIR
# and writes its files and manifest.json into OUTDIR.
#
#   generate.sh OUTDIR BUILDDIR
#
# Modules come from the machine's GOPROXY; the module cache, the build cache
# and the binary stay in BUILDDIR.
set -euo pipefail

if (($# != 2)); then
  echo "usage: generate.sh OUTDIR BUILDDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ ! -d $1 ]]; then
  echo "generate.sh: OUTDIR $1 is not a directory" >&2
  exit 2
fi
mkdir -p "$2"
out=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

if ! command -v go >/dev/null; then
  echo "generate.sh: go is not on PATH" >&2
  exit 1
fi

export GOPATH=$build/gopath GOMODCACHE=$build/gomodcache GOCACHE=$build/gocache
# -modcacherw: the module cache can be deleted like the rest of BUILDDIR;
# -buildvcs=false: the binary does not depend on the state of the work tree.
export GOFLAGS="-mod=readonly -modcacherw -buildvcs=false" GOTOOLCHAIN=local

log=$build/build.log
if ! (cd "$here" && go build -trimpath -o "$build/parquet-go-writer" .) >"$log" 2>&1; then
  echo "generate.sh: go build failed: $(grep -m1 . "$log" || true) (see $log)" >&2
  exit 1
fi
"$build/parquet-go-writer" "$out"
