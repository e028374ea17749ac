#!/usr/bin/env bash
# Where `make` takes libarrow and libparquet from, for ARROW=auto|installed|
# wheel: prints "installed" or "wheel". auto means an installed Arrow and
# Parquet when CMake finds their package configs (under CMAKE_PREFIX_PATH
# and the system prefixes, as the build looks), else the wheel.
#   scripts/arrow-source.sh ARROW
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
  installed | wheel) echo "$1" ;;
  auto)
    # A fresh cache each time: a package installed or removed since the
    # last look must count. If the look itself fails, the build will say
    # why when it looks the same way.
    probe=build/find-installed-arrow
    rm -f "$probe/arrow-source"
    cmake --fresh -S cmake/find-installed-arrow -B "$probe" >/dev/null 2>&1 || true
    cat "$probe/arrow-source" 2>/dev/null || echo installed
    ;;
  *)
    echo "arrow-source.sh: ARROW must be auto, installed or wheel, not '${1:-}'" >&2
    exit 2
    ;;
esac
