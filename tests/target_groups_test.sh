#!/usr/bin/env bash
# The program configures and builds with nothing but libarrow and
# libparquet; each group beside it (the tools, the tests, the benchmarks) is
# asked for only when it is built. Each case configures the project afresh
# with some of the groups' dependencies hidden from CMake:
# - none given: the configure passes, says in one line per group left out
#   which Debian package brings what it lacks, and builds the program alone,
#   which runs;
# - a group asked for (-D...=ON) without its dependency: the configure stops
#   with one error naming the package.
#   target_groups_test.sh SOURCE_DIR CXX11_ABI CMAKE_ARGUMENT...
# CMAKE_ARGUMENT... configure as the suite's build was (generator,
# compilers, the libraries' source).
set -euo pipefail
source_dir=$1
cxx11_abi=$2
shift 2
configure=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "target_groups_test: $*" >&2
  failures=$((failures + 1))
}

# What hides each dependency: find_package finds nothing, and the old ABI's
# GoogleTest sources are looked for where there are none.
no_cli11=-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON
no_gtest="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DREADER_WRITER_GOOGLETEST_SOURCE=$work/none"
no_python=-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON
no_benchmark=-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
gtest_package=libgtest-dev
[[ $cxx11_abi == ON ]] || gtest_package=googletest

# configure NAME ARGUMENT...: configures into a fresh folder; sets status,
# output (CMake's lines) and text (the same joined, as CMake wraps errors).
configure() {
  build=$work/$1
  shift
  status=0
  # shellcheck disable=SC2068  # the hiding arguments split on purpose
  output=$(cmake -S "$source_dir" -B "$build" "${configure[@]}" $@ 2>&1) || status=$?
  text=$(tr -s ' \n' ' ' <<<"$output")
}

# Nothing beyond the program's own dependencies: two groups left out, each
# in one line, and the program alone built.
configure bare "$no_cli11 $no_gtest $no_python"
if ((status != 0)); then
  fail "the program alone does not configure: $(grep -A3 'CMake Error' <<<"$output")"
else
  said=$(grep '^-- Not building' <<<"$output" || true)
  expected="-- Not building capability-check, read-check and throughput: they need CLI11 (Debian: apt-get install libcli11-dev)
-- Not building the tests: they need CLI11, GoogleTest, Python 3 (Debian: apt-get install libcli11-dev $gtest_package python3)"
  if [[ $cxx11_abi != ON ]]; then
    expected=${expected/GoogleTest,/GoogleTest\'s sources in $work/none (the libraries use the old string ABI),}
  fi
  [[ $said == "$expected" ]] || fail "the program alone: said \"$said\", not \"$expected\""
  if ! build_output=$(cmake --build "$build" 2>&1); then
    fail "the program alone does not build: $(tail -n 5 <<<"$build_output")"
  else
    [[ ! -e $build/read-check && ! -e $build/capability-check ]] ||
      fail "the build of the program alone built the tools too"
    mkdir "$work/run"
    ran=$(cd "$work/run" && "$build/reader-writer" 2>&1) || true
    [[ $ran == "Parquet Writing and Reading Complete" ]] ||
      fail "the program built alone printed: $ran"
  fi
fi

# The tools found, the tests not: the tools are built, the tests left out.
configure tools "$no_gtest"
if ((status != 0)); then
  fail "without GoogleTest, the configure stopped: $(grep -A3 'CMake Error' <<<"$output")"
else
  said=$(grep '^-- Not building' <<<"$output" || true)
  [[ $said == "-- Not building the tests: they need "*"(Debian: apt-get install $gtest_package)" ]] ||
    fail "without GoogleTest, said: $said"
  grep -q '/read-check\.dir$' "$build/CMakeFiles/TargetDirectories.txt" ||
    fail "CLI11 found, yet no read-check target"
fi

# A group asked for without its dependency: one error, naming the package.
cases=(
  "tools|$no_cli11 -DREADER_WRITER_TOOLS=ON|READER_WRITER_TOOLS is ON, but capability-check, read-check and throughput need CLI11 (Debian: apt-get install libcli11-dev)"
  "tests|$no_gtest -DBUILD_TESTING=ON|BUILD_TESTING is ON, but the tests need * (Debian: apt-get install $gtest_package)"
  "tests-python|$no_python -DBUILD_TESTING=ON|BUILD_TESTING is ON, but the tests need Python 3 (Debian: apt-get install python3)"
)
# Debian's Google Benchmark is of the C++11 ABI; for the old one there is
# no per-entry benchmark to ask for.
if [[ $cxx11_abi == ON ]]; then
  cases+=("benchmarks|$no_benchmark -DREADER_WRITER_BENCHMARKS=ON|READER_WRITER_BENCHMARKS is ON, but the per-entry benchmark needs Google Benchmark (Debian: apt-get install libbenchmark-dev)")
fi
for case in "${cases[@]}"; do
  IFS='|' read -r name arguments message <<<"$case"
  configure "asked-$name" "$arguments"
  errors=$(grep -c 'CMake Error' <<<"$output" || true)
  # shellcheck disable=SC2053  # the message is a pattern
  if ((status == 0)) || ((errors != 1)) || [[ $text != *$message* ]]; then
    fail "$name asked for without its dependency: exit status $status, $errors errors, not \"$message\": $(sed -n '/^CMake Error/,/^-- Configuring/p' <<<"$output")"
  fi
done

if ((failures)); then
  exit 1
fi
echo "the program configures, builds and runs alone; each group left out says in one line which package it needs, and one asked for without it stops naming that package"
