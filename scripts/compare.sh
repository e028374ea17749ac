#!/usr/bin/env bash
# What changes for this program's checks from one libparquet to another:
# builds the program, its tools and its whole-run benchmarks against both,
# runs against each the capability check (combinations and feature cases),
# the other writers' files (interop/corpus/), the hostile classes, the
# independent readers (tests/independent_readers) and the quick whole-run
# measurement, and writes build/compare/compare.md, compare.json and
# compare.html (report/compare.py) from what they left.
#
#   scripts/compare.sh [A [B]]
#
# A and B (an empty one is its default) are each a release pip serves
# (26.0.1), "wheel" for the pinned one, "installed" for the installed
# Arrow/Parquet that CMake finds (a distribution's packages), or "auto" as
# make's ARROW=auto. By default A is the release recorded before the pinned
# one (scripts/lib/expectations.py previous), and B the pinned one
# (requirements.txt).
# A release's wheel is downloaded and unpacked as scripts/lib/wheels.sh
# says, into build/matrix/ as the matrix keeps them; each side's build,
# results and logs are under build/compare/sides/RELEASE/ (or installed/).
# Exits non-zero if a side does not build, or a check ends without
# results; the outcomes themselves, whatever they are, are the
# comparison's.
set -uo pipefail
cd "$(dirname "$0")/.."

pinned=$(python3 -m scripts.lib.expectations pinned)
if (($# > 2)); then
  echo "usage: scripts/compare.sh [A [B]]" >&2
  exit 2
fi
a=${1:-$(python3 -m scripts.lib.expectations previous)}
b=${2:-wheel}
if [[ -z $a || $a == None ]]; then
  echo "compare.sh: no release recorded before $pinned: name A" >&2
  exit 2
fi

scripts/prerequisites.sh bench || exit 1
make --no-print-directory venv .venv/.bench ARROW=installed >&2 || exit 1
python=$PWD/.venv/bin/python
. scripts/lib/wheels.sh
out=$PWD/build/compare
mkdir -p "$out/sides"
started=$SECONDS

step() { printf '== %s (%s)\n' "$1" "$(date -u +%T)" >&2; }

# build SIDE [SUFFIX]: configures and builds against it, and prints the
# side's folder (SUFFIX: a second folder of the same library).
build() {
  local wanted=$1 suffix=${2:-} options wheel release='' work
  [[ $wanted == auto ]] && wanted=$(scripts/arrow-source.sh auto)
  [[ $wanted == wheel ]] && wanted=$pinned
  if [[ $wanted == installed ]]; then
    options=(-DREADER_WRITER_ARROW=installed)
  else
    if ! wheel=$(wheel_download "$python" "$PWD/build/matrix/wheels" "$wanted") ||
       [[ -z $wheel ]]; then
      echo "compare.sh: no pyarrow wheel $wanted for Linux x86_64" >&2
      return 1
    fi
    release=$(wheel_release "$wheel")
    work=$PWD/build/matrix/$release
    wheel_unpack "$(realpath "$wheel")" "$work" || return 1
    options=(-DREADER_WRITER_ARROW=wheel -DREADER_WRITER_WHEEL_DIR="$work/wheel")
  fi
  local side=$out/sides/${release:-installed}$suffix
  step "build against ${release:-the installed Arrow}: $side/build"
  mkdir -p "$side"
  if ! { cmake -S . -B "$side/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           "${options[@]}" -DBUILD_TESTING=OFF -DREADER_WRITER_BENCHMARKS=ON \
           -DREADER_WRITER_PYTHON="$python" &&
         cmake --build "$side/build"; } >"$side/build.log" 2>&1; then
    echo "compare.sh: the build against $wanted fails: $(grep -m1 -E 'error|undefined reference' "$side/build.log" | cut -c1-200) (log: $side/build.log)" >&2
    return 1
  fi
  python3 -m scripts.lib.expectations note "$side/build/libparquet.txt" >&2
  echo "$side"
}

# checks SIDE HOSTILE_FILES: each check's results into the side's folder,
# its output into check.log.
checks() {
  local side=$1 files=$2 tools=$1/build status=0 name
  name=$(basename "$side")
  step "$name: the capability check"
  "$tools/capability-check" --output "$side/capabilities" >"$side/check.log" 2>&1
  [[ -e $side/capabilities/capabilities.json ]] || status=1
  step "$name: other writers' files"
  "$python" -m interop.run_interop --read-check "$tools/read-check" \
    --output "$side/interop" >>"$side/check.log" 2>&1 || status=1
  step "$name: hostile files"
  local from=()
  [[ -e $files/classes.json ]] && from=(--files "$files")
  /usr/bin/python3 -m hostile.run_hostile --read-check "$tools/read-check" \
    --seconds 60 --output "$side/hostile" --no-guards "${from[@]}" \
    >>"$side/check.log" 2>&1 || status=1
  step "$name: the independent readers"
  mkdir -p "$side/readers"
  READER_WRITER_PROGRAM=$tools/reader-writer \
    READER_WRITER_CAPABILITY_CHECK=$tools/capability-check \
    "$python" -m pytest -q -p no:cacheprovider tests/independent_readers \
    --junitxml "$side/readers/junit.xml" >>"$side/check.log" 2>&1
  [[ -e $side/readers/junit.xml ]] || status=1
  ((status == 0)) ||
    echo "compare.sh: a check against $name left no results (log: $side/check.log)" >&2
  return "$status"
}

side_a=$(build "$a") || exit 1
# A library compared with itself is built twice, as two libraries are.
suffix=""
[[ $a == "$b" ]] && suffix=.again
side_b=$(build "$b" "$suffix") || exit 1
status=0
checks "$side_a" "" || status=1
checks "$side_b" "$side_a/hostile/files" || status=1
# Measured one after the other, after the checks, so that neither run
# shares the machine with the other's checks.
for side in "$side_a" "$side_b"; do
  step "$(basename "$side"): the whole run, measured once (bench --quick)"
  bench/run-benchmarks.sh "$side/build" "$side/bench" "$side/bench/raw" \
    --whole-run-only --quick >>"$side/check.log" 2>&1 || {
    echo "compare.sh: the whole-run measurement of $(basename "$side") fails (log: $side/check.log)" >&2
    status=1
  }
done
# Throughput side by side: the example columns at THROUGHPUT_ROWS rows
# (1,000,000), A timed twice as its own A/A control, interleaved with B over
# 5 repetitions (make throughput's driver; docs/cost.md).
step "throughput, A and B interleaved with an A/A control"
rm -f "$out/throughput/throughput.json"
"$python" -m throughput.run_throughput --user "$side_a/build" --beside "$side_b/build" \
  --no-references --no-peers --rows "${THROUGHPUT_ROWS:-1000000}" --repetitions 5 \
  --output "$out/throughput" >"$out/throughput.log" 2>&1 || {
  echo "compare.sh: the throughput measurement fails (log: $out/throughput.log)" >&2
  status=1
}
/usr/bin/python3 -m report.compare --output "$out" "$side_a" "$side_b" || status=1
echo "compare.sh: $(basename "$side_a") against $(basename "$side_b") in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s" >&2
exit "$status"
