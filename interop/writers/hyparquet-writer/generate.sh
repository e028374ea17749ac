#!/usr/bin/env bash
# Installs hyparquet-writer (the version package-lock.json pins) into
# BUILDDIR and writes its files and manifest.json into OUTDIR.
#
#   generate.sh OUTDIR BUILDDIR
#
# Packages come from the machine's npm registry setting; node_modules and
# npm's cache stay in BUILDDIR.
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

for tool in node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "generate.sh: $tool is not on PATH" >&2
    exit 1
  fi
done

# npm ci installs beside package.json, so the program runs from BUILDDIR.
cp "$here/package.json" "$here/package-lock.json" "$here/write.mjs" "$build/"
# Install again only when the lock changed since the last install.
if ! cmp -s "$build/package-lock.json" "$build/node_modules/.installed-lock.json" 2>/dev/null; then
  log=$build/npm.log
  if ! (cd "$build" && npm ci --cache "$build/npm-cache" --no-audit --no-fund) >"$log" 2>&1; then
    echo "generate.sh: npm ci failed: $(grep -m1 -i 'err' "$log" || head -n1 "$log") (see $log)" >&2
    exit 1
  fi
  cp "$build/package-lock.json" "$build/node_modules/.installed-lock.json"
fi
node "$build/write.mjs" "$out"
