#!/usr/bin/env bash
# Builds the writer on the Rust parquet crate (its version pinned in
# Cargo.toml and Cargo.lock) in BUILDDIR and writes its files and
# manifest.json into OUTDIR.
#
#   interop/writers/rust-parquet/generate.sh OUTDIR BUILDDIR
#
# Crates come from the registry cargo is configured with; only the cargo
# target folder is BUILDDIR's, so the machine's cargo settings and download
# cache still apply.
set -euo pipefail

fail() {
  echo "rust-parquet: $*" >&2
  exit 1
}

(($# == 2)) || fail "usage: generate.sh OUTDIR BUILDDIR"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[[ -d $1 ]] || fail "$1 is not a folder"
outdir=$(cd "$1" && pwd)
mkdir -p "$2" || fail "cannot make $2"
builddir=$(cd "$2" && pwd)

# rustup puts cargo in ~/.cargo/bin, which a non-login shell may not have on
# its PATH.
if ! command -v cargo >/dev/null && [[ -x ${CARGO_HOME:-$HOME/.cargo}/bin/cargo ]]; then
  PATH=${CARGO_HOME:-$HOME/.cargo}/bin:$PATH
fi
command -v cargo >/dev/null || fail "cargo is not installed (rustup or Debian's cargo)"

log=$builddir/build.log
CARGO_TARGET_DIR=$builddir/target cargo build --release --locked \
  --manifest-path "$source_dir/Cargo.toml" >"$log" 2>&1 ||
  fail "cargo build failed: $(grep -m1 '^error' "$log" || tail -n1 "$log") (all of it in $log)"

"$builddir/target/release/rust-parquet-writer" "$outdir"
