#!/usr/bin/env bash
# Builds the program and its tests against the libarrow and libparquet of
# each Arrow release's pyarrow wheel, runs the whole test suite, and prints a
# Markdown table of the outcomes, with the capability check's counts (its
# combinations, and its feature cases with the features a release lacks) and
# how many of the other writers' files (interop/corpus/) read back and how
# many hostile files (hostile/) the library refuses, and which of
# `read-check --verify`'s checks of a file's metadata the release can make.
#
#   scripts/compatibility-matrix.sh [--bench | --verify-only | --hostile-only [--record]
#                                    | --interop-only [--record]] [RELEASE ...]
#
# A RELEASE is a version (2.0.0), a pattern pip understands (17.*), or
# "installed" for the installed Arrow/Parquet that CMake finds. Without
# releases the matrix covers the last release of every major version from
# 0.17 to the pinned one. --bench also measures a whole run against each
# (bench/run-benchmarks.sh --whole-run-only) and writes the instructions per
# run and per phase across them to bench/results/releases/ (their summary,
# table and plot), with Debian's packages where scripts/debian-check.sh
# --bench has measured them.
#
# The suite's verify tests (python3 -m verify.run_verify --check: the lie fixtures,
# the interop corpus and the capability check's feature files) leave each
# release's verify-summary.json; --verify-only builds read-check and
# capability-check alone and runs that step alone, minutes sooner than the
# whole suite. Either way the summary is kept as
# build/matrix/verify-RELEASE-SOURCE.json, the form of docs/data/'s, and the
# table's last column but one says what the release can check.
#
# --hostile-only builds read-check alone and runs the suite's hostile step
# alone (python3 -m hostile.run_hostile --check, each read allowed 60 s) on hostile
# files made once for the whole run: a release in a minute or two, and the
# table's hostile cell. With --record it writes each release's outcomes
# into hostile/expected.json instead of judging them (hostile.run_hostile
# --record on a copy, merged under a lock, so that several runs of this
# script over different releases may record at once).
# --interop-only does the same with the suite's interop step
# (python3 -m interop.run_interop --check over interop/corpus/), and with --record
# writes each release's outcomes into interop/expected.json the same way,
# each one's reason kept (a new one is for a person to give).
# CMAKE_BUILD_PARALLEL_LEVEL limits each build's jobs, as for cmake --build, and
# CTEST_PARALLEL_LEVEL the tests run at once (default: one a processor), and
# LEAVE_OUT, as for make test, the labels of tests not to run.
#
# Each wheel is downloaded and unpacked as scripts/lib/wheels.sh says.
# Wheels, unpacked trees, builds and logs are kept under build/matrix/ and reused, as are each release's benchmark
# results and their raw data. The independent readers run from the project's
# .venv. Exits non-zero if any release does not build or pass.
set -uo pipefail
cd "$(dirname "$0")/.."

pinned=$(sed -n 's/^pyarrow==//p' requirements.txt)
bench=false
verify_only=false
hostile_only=false
interop_only=false
record=false
if [[ ${1:-} == --bench ]]; then
  bench=true
  shift
elif [[ ${1:-} == --verify-only ]]; then
  verify_only=true
  shift
elif [[ ${1:-} == --hostile-only || ${1:-} == --interop-only ]]; then
  [[ $1 == --hostile-only ]] && hostile_only=true || interop_only=true
  shift
  if [[ ${1:-} == --record ]]; then
    record=true
    shift
  fi
fi
if (($#)); then
  releases=("$@")
else
  releases=("0.*")
  for ((major = 1; major <= ${pinned%%.*}; ++major)); do
    releases+=("$major.*")
  done
fi

if $bench; then
  scripts/prerequisites.sh bench || exit 1
  make --no-print-directory venv .venv/.bench >&2 || exit 1
else
  make --no-print-directory venv >&2 || exit 1
fi
python=$PWD/.venv/bin/python
matrix=$PWD/build/matrix
. scripts/lib/wheels.sh

if $hostile_only; then
  # The files are the same for every release: made once, in a folder of
  # this run's own (another run may be making its own beside it).
  mkdir -p "$matrix"
  hostile_files=$(mktemp -d "$matrix/hostile-files.XXXXXX") || exit 1
  trap 'rm -rf "$hostile_files"' EXIT
  /usr/bin/python3 -m hostile.generate --control hostile/controls \
    --output "$hostile_files" || exit 1
fi

# check_or_record WORK EXPECTED FIELD STEP...: the suite's STEP (a script
# taking --check, or --record --expected FILE) against WORK/build's
# read-check; with --record, run on a copy of EXPECTED whose entry for the
# release is then put into EXPECTED (under its FIELD, if not empty) under a
# lock, so that runs over different releases may record at once.
check_or_record() {
  local work=$1 expected=$2 field=$3 key copy
  shift 3
  if ! $record; then
    "$@" --check
    return
  fi
  copy=$work/$(basename "$(dirname "$expected")")-expected.json
  cp "$expected" "$copy" && "$@" --record --expected "$copy" || return
  key=$(sed -n 's/^version=//p' "$work/build/libparquet.txt")
  /usr/bin/python3 - "$copy" "$expected" "$key" "$field" <<'EOF'
import fcntl, json, sys
copy, path, key, field = sys.argv[1:]
recorded = json.load(open(copy))
with open(path, "r+") as f:
    fcntl.flock(f, fcntl.LOCK_EX)
    expected = json.load(f)
    inner, mine = (expected[field], recorded[field]) if field else (expected, recorded)
    inner[key] = mine[key]
    inner = dict(sorted(inner.items()))
    if field:
        expected[field] = inner
    else:
        expected = inner
    f.seek(0)
    f.truncate()
    f.write(json.dumps(expected, indent=2) + "\n")
EOF
}

# hostile_step WORK: the suite's hostile_classes test, or its outcomes
# recorded into hostile/expected.json.
hostile_step() {
  check_or_record "$1" hostile/expected.json "" \
    /usr/bin/python3 -m hostile.run_hostile --read-check "$1/build/read-check" \
    --files "$hostile_files" --seconds 60 --output "$1/build/tests/hostile" --no-guards
}

# interop_step WORK: the suite's interop_corpus test, or its outcomes
# recorded into interop/expected.json's releases.
interop_step() {
  check_or_record "$1" interop/expected.json releases \
    /usr/bin/python3 -m interop.run_interop --read-check "$1/build/read-check" \
    --output "$1/build/tests/interop"
}

failed=0
rows=()
json_rows=()
bench_results=()
for wanted in "${releases[@]}"; do
  echo "== Arrow $wanted" >&2
  if [[ $wanted == installed ]]; then
    release=installed
    work=$matrix/installed
    library=""
    library_options=(-DREADER_WRITER_ARROW=installed)
  else
    if ! wheel=$(wheel_download "$python" "$matrix/wheels" "$wanted") ||
       [[ -z $wheel ]]; then
      rows+=("| $wanted | | | | no | no | | | | | | no wheel for Linux x86_64 |")
      failed=1
      continue
    fi
    wheel=$(realpath "$wheel")
    release=$(wheel_release "$wheel")
    work=$matrix/$release
    wheel_unpack "$wheel" "$work"
    library=$(cd "$work/wheel/pyarrow" && ls libparquet.so.* 2>/dev/null | sort | head -1)
    library_options=(-DREADER_WRITER_ARROW=wheel
                     -DREADER_WRITER_WHEEL_DIR="$work/wheel")
  fi
  log=$work/log
  mkdir -p "$work"
  builds=no
  tests=no
  why=""
  abi=""
  standard=""
  testing=ON targets=()
  if $verify_only; then
    testing=OFF targets=(--target read-check capability-check)
  elif $hostile_only || $interop_only; then
    testing=OFF targets=(--target read-check)
  fi
  verify_dir=$work/build/tests/verify
  if ! { cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
           "${library_options[@]}" -DREADER_WRITER_BENCHMARKS="$bench" \
           -DBUILD_TESTING=$testing -DREADER_WRITER_PYTHON="$python" &&
         cmake --build "$work/build" "${targets[@]}"; } >"$log" 2>&1; then
    why="build fails: $(grep -m1 -E 'error|undefined reference' "$log" | cut -c1-200)"
  else
    builds=yes
    "$python" -m scripts.lib.expectations note "$work/build/libparquet.txt" >&2
    rm -f "$verify_dir/verify-summary.json" "$work/build/tests/hostile/hostile.json" \
          "$work/build/tests/interop/interop.json"
    if $interop_only; then
      tests="not run"
      if ! interop_step "$work" >>"$log" 2>&1; then
        why="interop corpus fails: see $log"
        failed=1
      fi
    elif $hostile_only; then
      tests="not run"
      if ! hostile_step "$work" >>"$log" 2>&1; then
        why="hostile classes fail: see $log"
        failed=1
      fi
    elif $verify_only; then
      tests="not run"
      # The suite's verify_corpus_and_feature_files test, alone.
      if ! /usr/bin/python3 -m verify.run_verify --read-check "$work/build/read-check" \
             --capability-check "$work/build/capability-check" --check \
             --output "$verify_dir" >>"$log" 2>&1; then
        why="verify fails: see $log"
        failed=1
      fi
    elif ctest --test-dir "$work/build" -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure \
         ${LEAVE_OUT:+--label-exclude "$LEAVE_OUT"} >>"$log" 2>&1; then
      tests=yes
    else
      why="tests fail: $(grep -E '^\s+[0-9]+ - ' "$log" | head -3 | sed 's/^ *//' | paste -sd ';')"
    fi
  fi
  if $bench && [[ $builds == yes ]]; then
    if bench/run-benchmarks.sh "$work/build" "$work/bench" "$work/bench-raw" \
         --whole-run-only --quick >>"$log" 2>&1; then
      bench_results+=("$work/bench")
    else
      why+="${why:+; }whole-run benchmark fails"
      failed=1
    fi
  fi
  # Other writers' files, as the test suite's read of the corpus left them.
  interop=""
  interop_json=$work/build/tests/interop/interop.json
  if [[ $builds == yes && ($tests != "not run" || $interop_only == true) &&
        -e $interop_json ]]; then
    interop=$("$python" -c 'import json, sys
files = json.load(open(sys.argv[1]))["files"]
print(sum(f["outcome"] == "round trip" for f in files), "/", len(files))' "$interop_json")
  fi
  # Hostile files, as the test suite's read of them left them: classes
  # refused out of those tried, and the largest resident peak.
  hostile=""
  hostile_json=$work/build/tests/hostile/hostile.json
  if [[ $builds == yes && ($tests != "not run" || $hostile_only == true) &&
        -e $hostile_json ]]; then
    hostile=$("$python" -c 'import json, sys
classes = json.load(open(sys.argv[1]))["classes"]
tried = [c for c in classes if not c["class"].startswith("control.")]
worst = max(c["peak_rss_bytes"] for c in tried)
crashes = sum(c["outcome"] == "crash" for c in tried)
print(sum(c["outcome"] == "refused" for c in tried), "/", len(tried),
      f"(peak {worst / 2**20:.0f} MiB" + (f", {crashes} crash" if crashes else "") + ")")' "$hostile_json")
  fi
  # What the release's read-check --verify can check, from the lie
  # fixtures' row of its summary.
  checkable=""
  if [[ -e $verify_dir/verify-summary.json ]]; then
    source=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["source"])' \
               "$verify_dir/verify-summary.json")
    cp "$verify_dir/verify-summary.json" "$matrix/verify-$release-$source.json"
    checkable=$("$python" -m scripts.lib.matrix_row --checkable "$verify_dir/verify-summary.json")
  fi
  checking=$(grep -m1 'Checking libparquet' "$log")
  if [[ $release == installed ]]; then
    release=$(sed -n 's/^version=//p' "$work/build/libparquet.txt")
    library="installed, $(sed -n 's/^dir=//p' "$work/build/libparquet.txt")"
  fi
  [[ $checking == *"old string ABI"* ]] && abi=old
  [[ $checking == *"C++11 string ABI"* ]] && abi=C++11
  standard=$(grep -o -E 'C\+\+(17|20)$' <<<"$checking")
  [[ $tests == yes ]] || $verify_only || $hostile_only || $interop_only || failed=1
  label=$release
  [[ $release == "$pinned" ]] && label="$release (pinned)"
  echo "   builds: $builds, tests pass: $tests ${why:+($why)} — log in $log" >&2
  # The row as docs/data/compatibility-matrix.json holds it, and the
  # capability check's cells made from it: its combinations, and its feature
  # cases (round trips out of cases, the features not offered, not built or
  # failing), as the test suite's run of it left them.
  row=$("$python" -m scripts.lib.matrix_row "$work/build" "label=$label" \
          "release=$release" "library=$library" "string_abi=$abi" \
          "cxx=$standard" "builds=$builds" "tests_pass=$tests")
  json_rows+=("$row")
  capability_cells=$("$python" -m scripts.lib.matrix_row --cells "$row")
  # A run without the suite shows no earlier run's cells.
  [[ $tests == "not run" ]] && capability_cells=" | "
  rows+=("| $label | $library | $abi | $standard | $builds | $tests | $capability_cells | $interop | $hostile | $checkable | $why |")
done

# Debian's packages are measured in their chroot (scripts/debian-check.sh
# --bench); their results join the table when they are there.
if $bench && ((${#bench_results[@]})); then
  [[ -e bench/results/debian-sid/whole-run.json ]] &&
    bench_results+=(bench/results/debian-sid)
  "$python" -m bench.report releases bench/results/releases "${bench_results[@]}" >&2
fi

# The rows as JSON too, for docs/data/compatibility-matrix.json; a run
# without the suite has no rows for it, and leaves it as it was.
if ! $verify_only && ! $hostile_only && ! $interop_only; then
  printf '%s\n' "${json_rows[@]}" | "$python" -c 'import json, sys
print(json.dumps({"rows": [json.loads(line) for line in sys.stdin if line.strip()]},
                 indent=2))' >"$matrix/matrix.json"
  echo "The rows as JSON: $matrix/matrix.json" >&2
fi
echo "What each release can check: $matrix/verify-RELEASE-SOURCE.json (for docs/data/)" >&2

echo "Built with $(c++ --version | head -1), $(cmake --version | head -1), on $(date -u +%F)."
echo
echo "| Arrow release | Library | String ABI | C++ | Builds | Tests pass | Capabilities: round trip / not offered / not built / failure | Feature cases: round trip / cases | Other writers' files: round trip / files | Hostile files: refused / classes (worst peak) | Metadata checkable | Why not |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit "$failed"
