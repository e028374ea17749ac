#!/usr/bin/env bash
# Measures a build of the program and its benchmarks, writes the raw data
# (callgrind, hyperfine and Google Benchmark outputs, peak memory) to RAW_DIR
# and what the tables and plots need of it, with the tables and plots, to
# OUT_DIR (bench/report.py redraw draws them again from OUT_DIR alone).
#
#   bench/run-benchmarks.sh BUILD_DIR OUT_DIR RAW_DIR [--quick] [--whole-run-only]
#
# Whole run: the program against a process that only loads the same
# libraries (load_only) and against the same file written and read with one
# call per column (one_call_per_column), which must write the program's
# bytes. Wall time over repeated runs (hyperfine), instructions (callgrind)
# and where they go, and peak memory (/usr/bin/time). Per entry: the column
# benchmark (Google Benchmark), when the build has it. --quick runs each
# measurement the fewest times that still exercises it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if (($# < 3)); then
  echo "usage: bench/run-benchmarks.sh BUILD_DIR OUT_DIR RAW_DIR [--quick] [--whole-run-only]" >&2
  exit 2
fi
build=$(realpath "$1")
mkdir -p "$2" "$3"
out=$(realpath "$2")
raw=$(realpath "$3")
shift 3
quick=false
whole_run_only=false
for option in "$@"; do
  case $option in
    --quick) quick=true ;;
    --whole-run-only) whole_run_only=true ;;
    *) echo "run-benchmarks.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
python=${READER_WRITER_PYTHON:-$root/.venv/bin/python}

declare -A commands=(
  [program]=$build/reader-writer
  [load-only]=$build/bench/load_only
  [one-call-per-column]=$build/bench/one_call_per_column
)
for name in "${!commands[@]}"; do
  if [[ ! -x ${commands[$name]} ]]; then
    echo "run-benchmarks.sh: ${commands[$name]} is not built (configure with -DREADER_WRITER_BENCHMARKS=ON)" >&2
    exit 1
  fi
done
cp "$build/libparquet.txt" "$raw/libparquet.txt"
# An earlier run's per-entry data must not pass for this run's.
rm -f "$raw/column-benchmark.json"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The batched baseline stands for the program only while it writes the
# same file.
mkdir "$work/program" "$work/batched"
(cd "$work/program" && "${commands[program]}" >/dev/null)
(cd "$work/batched" && "${commands[one-call-per-column]}" >/dev/null)
if cmp -s "$work/program/parquet_cpp_example.parquet" \
          "$work/batched/parquet_cpp_example.parquet"; then
  echo yes >"$raw/same-bytes"
else
  echo no >"$raw/same-bytes"
  echo "run-benchmarks.sh: one_call_per_column wrote other bytes than the program; its figures do not stand for the same file" >&2
fi

if $quick; then
  runs=(--warmup 1 --runs 3)
else
  runs=(--warmup 5 --runs 50)
fi
cd "$work/program"
hyperfine --shell=none --style basic "${runs[@]}" \
  --export-json "$raw/hyperfine.json" \
  -n program "${commands[program]}" \
  -n load-only "${commands[load-only]}" \
  -n one-call-per-column "${commands[one-call-per-column]}" >&2

# valgrind runs no AVX-512 code, which some releases pick all the same
# (2.0.0 for its bit unpacking); where one still cannot run under it, its
# instructions are left out of the report.
for name in program load-only one-call-per-column; do
  if ! ARROW_USER_SIMD_LEVEL=AVX2 valgrind --tool=callgrind \
         --callgrind-out-file="$raw/callgrind.$name.out" \
         "${commands[$name]}" >/dev/null 2>"$raw/callgrind.$name.log"; then
    echo "run-benchmarks.sh: $name does not run under callgrind (see $raw/callgrind.$name.log)" >&2
    rm -f "$raw/callgrind.$name.out"
  fi
  /usr/bin/time -f %M -o "$raw/peak-kib.$name" "${commands[$name]}" >/dev/null
done
cd "$root"

if ! $whole_run_only && [[ -x $build/bench/column_benchmark ]]; then
  if $quick; then
    per_entry=(--benchmark_min_time=0.001)
  else
    per_entry=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
               --benchmark_min_time=0.2)
  fi
  "$build/bench/column_benchmark" "${per_entry[@]}" \
    --benchmark_out_format=json --benchmark_out="$raw/column-benchmark.json" >&2
fi

"$python" -m bench.report run "$raw" "$out" --program "${commands[program]}" \
  --baseline "${commands[one-call-per-column]}"
