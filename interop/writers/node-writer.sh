#!/usr/bin/env bash
# What each Node.js writer's generate.sh does: npm ci of the writer's
# package-lock.json in BUILDDIR (again only when the lock changes), then its
# PROGRAM (write.mjs or write.cjs) writes the files and manifest.json into
# OUTDIR. Packages come from the machine's npm registry setting;
# node_modules and npm's cache stay in BUILDDIR.
#
#   node-writer.sh WRITER PROGRAM OUTDIR BUILDDIR
set -euo pipefail

if (($# != 4)); then
  echo "usage: node-writer.sh WRITER PROGRAM OUTDIR BUILDDIR" >&2
  exit 2
fi
writer=$1
program=$2
shift 2
source "$(dirname "${BASH_SOURCE[0]}")/folders.sh" "$@"
here=$here/$writer
need node npm -- Debian: nodejs, npm

# npm ci installs beside package.json, so the program runs from BUILDDIR.
cp "$here/package.json" "$here/package-lock.json" "$here/$program" "$build/"
# Install again only when the lock changed since the last install.
if ! cmp -s "$build/package-lock.json" "$build/node_modules/.installed-lock.json" 2>/dev/null; then
  log=$build/npm.log
  (cd "$build" && npm ci --cache "$build/npm-cache" --no-audit --no-fund) >"$log" 2>&1 ||
    fail "npm ci failed: $(grep -m1 -i 'err' "$log" || head -n1 "$log") (see $log)"
  cp "$build/package-lock.json" "$build/node_modules/.installed-lock.json"
fi
node "$build/$program" "$out"
