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

writer=rust-parquet
source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"

# rustup puts cargo in ~/.cargo/bin, which a non-login shell may not have on
# its PATH.
if ! command -v cargo >/dev/null && [[ -x ${CARGO_HOME:-$HOME/.cargo}/bin/cargo ]]; then
  PATH=${CARGO_HOME:-$HOME/.cargo}/bin:$PATH
fi
need cargo -- rustup or Debian: cargo

log=$build/build.log
CARGO_TARGET_DIR=$build/target cargo build --release --locked \
  --manifest-path "$here/Cargo.toml" >"$log" 2>&1 ||
  fail "cargo build failed: $(grep -m1 '^error' "$log" || tail -n1 "$log") (all of it in $log)"

"$build/target/release/rust-parquet-writer" "$out"
