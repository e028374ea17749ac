#!/usr/bin/env bash
# Writes the corpus of other implementations' files again, each writer from
# its pinned version, or checks that it still writes the committed files.
#
#   scripts/interop-corpus.sh [--check] [WRITER...]
#
# Without WRITER, every writer under interop/writers/. Each writer's
# generate.sh builds it in build/interop-writers/WRITER/ (kept and reused)
# and writes its files and manifest.json; without --check they replace
# interop/corpus/WRITER/. With --check they go to a temporary folder and the
# script fails if the manifest changed, or if a file changed: its bytes, or
# for a writer whose manifest says it is not reproducible (it writes a
# timestamp or random bytes), what read-check reads of it (every column's
# type, values, nulls and digest). Writers run side by side; each one's
# output goes to build/interop-writers/WRITER.log.
set -uo pipefail
cd "$(dirname "$0")/.."

check=false
if [[ ${1:-} == --check ]]; then
  check=true
  shift
fi
if (($#)); then
  writers=("$@")
else
  writers=()
  for folder in interop/writers/*/; do
    [[ -x $folder/generate.sh ]] && writers+=("$(basename "$folder")")
  done
fi
for writer in "${writers[@]}"; do
  if [[ ! -x interop/writers/$writer/generate.sh ]]; then
    echo "interop-corpus.sh: no writer named $writer (interop/writers/$writer/generate.sh)" >&2
    exit 2
  fi
done

# The toolchains rustup and the Go distribution install outside PATH.
for bin in "$HOME/.cargo/bin" /usr/local/go/bin; do
  [[ -d $bin && :$PATH: != *:$bin:* ]] && PATH=$bin:$PATH
done

build=$PWD/build/interop-writers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build"

# What read-check reads of each file of a folder, for writers that are not
# reproducible.
read_check=build/release/read-check
summary() {
  local folder=$1 file
  for file in "$folder"/*.parquet; do
    "$read_check" "$file" | sed "s|^$folder/||"
  done
}

generate() {
  local writer=$1 out=$scratch/$1
  mkdir -p "$out"
  local start=$SECONDS
  if ! interop/writers/"$writer"/generate.sh "$out" "$build/$writer" \
       >"$build/$writer.log" 2>&1; then
    echo "$writer: generate.sh failed: $(tail -n 1 "$build/$writer.log")"
    return 1
  fi
  echo "$writer: $(find "$out" -name '*.parquet' | wc -l) files in $((SECONDS - start)) s"
}

compare() {
  local writer=$1 new=$scratch/$1 old=interop/corpus/$1
  if ! diff -q "$old/manifest.json" "$new/manifest.json" >/dev/null 2>&1; then
    echo "$writer: manifest.json changed"
    return 1
  fi
  if [[ $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["reproducible"])' \
          "$new/manifest.json") == True ]]; then
    if ! diff -r -q "$old" "$new" >"$scratch/$writer.diff"; then
      echo "$writer: files changed: $(head -n 3 "$scratch/$writer.diff" | tr '\n' ' ')"
      return 1
    fi
  else
    if [[ ! -x $read_check ]]; then
      echo "$writer: not reproducible, and $read_check is not built to compare values"
      return 1
    fi
    if ! diff <(summary "$old") <(summary "$new") >"$scratch/$writer.diff"; then
      echo "$writer: values changed: $(head -n 2 "$scratch/$writer.diff" | cut -c1-200 | tr '\n' ' ')"
      return 1
    fi
  fi
  echo "$writer: unchanged"
}

pids=()
for writer in "${writers[@]}"; do
  generate "$writer" &
  pids+=($!)
done
failed=0
for i in "${!writers[@]}"; do
  wait "${pids[$i]}" || failed=1
done
for writer in "${writers[@]}"; do
  [[ -f $scratch/$writer/manifest.json ]] || continue
  if $check; then
    compare "$writer" || failed=1
  else
    rm -rf "interop/corpus/$writer"
    mkdir -p interop/corpus
    cp -r "$scratch/$writer" "interop/corpus/$writer"
  fi
done
exit $failed
