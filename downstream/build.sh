#!/usr/bin/env bash
# Installs or builds each downstream reader at its pinned version under
# build/downstream/ (kept and reused while its pins are unchanged):
#
#   downstream/build.sh [READER...]
#
# python: a venv with downstream/requirements.txt (DuckDB, polars, pyspark)
# and the reference, requirements.txt's pyarrow; hyparquet: npm ci from the lock file;
# parquet-java: Maven from pom.xml; rust-parquet: cargo from the lock file. Each leaves a `version` file that
# external.py reads. Output goes to build/downstream/READER.log.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD/downstream
build=$PWD/build/downstream
mkdir -p "$build"
(($#)) || set -- python hyparquet parquet-java rust-parquet
# rustup installs cargo outside PATH.
[[ -d $HOME/.cargo/bin && :$PATH: != *:$HOME/.cargo/bin:* ]] && PATH=$HOME/.cargo/bin:$PATH

fail() {
  echo "downstream/build.sh: $1 (see $2)" >&2
  exit 1
}

for reader in "$@"; do
  log=$build/$reader.log
  start=$SECONDS
  case $reader in
    python)
      pins=$(cat "$here/requirements.txt" "$here/../requirements.txt")
      if [[ $pins != "$(cat "$build/requirements.installed" 2>/dev/null)" ]]; then
        rm -rf "$build/venv"
        { python3 -m venv "$build/venv" &&
            "$build/venv/bin/pip" install --no-compile -r "$here/requirements.txt" \
              -r "$here/../requirements.txt"; } \
          >"$log" 2>&1 || fail "installing the Python readers failed" "$log"
        echo "$pins" >"$build/requirements.installed"
      fi ;;
    hyparquet)
      mkdir -p "$build/hyparquet"
      cp "$here/hyparquet/package.json" "$here/hyparquet/package-lock.json" \
        "$here/hyparquet/read.mjs" "$build/hyparquet/"
      if ! cmp -s "$here/hyparquet/package-lock.json" "$build/hyparquet/lock.installed"; then
        (cd "$build/hyparquet" && npm ci --no-audit --no-fund) >"$log" 2>&1 \
          || fail "npm ci failed" "$log"
        cp "$here/hyparquet/package-lock.json" "$build/hyparquet/lock.installed"
      fi
      node -e 'console.log(require(process.argv[1]).version)' \
        "$build/hyparquet/node_modules/hyparquet/package.json" >"$build/hyparquet/version" ;;
    parquet-java)
      out=$build/parquet-java
      mkdir -p "$out"
      # Maven takes seconds to find nothing to do: a digest of the sources
      # says it first.
      digest=$(cat "$here/parquet-java/pom.xml" "$here"/parquet-java/src/main/java/downstream/*.java | sha256sum)
      [[ -f $out/version && $(cat "$out/sources.built" 2>/dev/null) == "$digest" ]] && continue
      mvn -B -q -f "$here/parquet-java/pom.xml" -Dmaven.repo.local="$out/m2" \
        -Dinterop.build="$out/target" compile dependency:build-classpath \
        -Dmdep.outputFile="$out/classpath.txt" >"$log" 2>&1 \
        || fail "the Maven build failed" "$log"
      sed -n 's:.*<parquet.version>\(.*\)</parquet.version>.*:\1:p' \
        "$here/parquet-java/pom.xml" >"$out/version"
      echo "$digest" >"$out/sources.built" ;;
    rust-parquet)
      out=$build/rust-parquet
      mkdir -p "$out"
      cargo build --release --locked --manifest-path "$here/rust-parquet/Cargo.toml" \
        --target-dir "$out/target" >"$log" 2>&1 || fail "the cargo build failed" "$log"
      sed -n 's/^parquet = { version = "=\([^"]*\)".*/\1/p' \
        "$here/rust-parquet/Cargo.toml" >"$out/version" ;;
    *)
      echo "downstream/build.sh: no reader named $reader (python, hyparquet, parquet-java, rust-parquet)" >&2
      exit 2 ;;
  esac
  echo "downstream/build.sh: $reader ready in $((SECONDS - start)) s"
done
