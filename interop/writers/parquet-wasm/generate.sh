#!/usr/bin/env bash
# Installs parquet-wasm and apache-arrow (the versions package-lock.json pins) into
# BUILDDIR and writes its files and manifest.json into OUTDIR.
#
#   generate.sh OUTDIR BUILDDIR
#
# Packages come from the machine's npm registry setting; node_modules and
# npm's cache stay in BUILDDIR.
set -euo pipefail

writer=parquet-wasm
source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"
need node npm -- Debian: nodejs, npm

# npm ci installs beside package.json, so the program runs from BUILDDIR.
cp "$here/package.json" "$here/package-lock.json" "$here/write.mjs" "$build/"
# Install again only when the lock changed since the last install.
if ! cmp -s "$build/package-lock.json" "$build/node_modules/.installed-lock.json" 2>/dev/null; then
  log=$build/npm.log
  (cd "$build" && npm ci --cache "$build/npm-cache" --no-audit --no-fund) >"$log" 2>&1 ||
    fail "npm ci failed: $(grep -m1 -i 'err' "$log" || head -n1 "$log") (see $log)"
  cp "$build/package-lock.json" "$build/node_modules/.installed-lock.json"
fi
node "$build/write.mjs" "$out"
