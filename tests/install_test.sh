#!/usr/bin/env bash
# `cmake --install` installs what the build made, under a fresh prefix, and
# what it installed runs there with an empty environment: it finds its
# libraries on its own. Two builds:
# - `make run`'s: a fresh build folder configured as `make run` configures
#   (Release, no tests) and only the program built. The install must
#   succeed and put the program, and only it, in PREFIX/bin.
# - the whole build of this suite (BUILD_DIR): the program and read-check,
#   which is installed beside it so that an installed tree can check files.
#   install_test.sh SOURCE_DIR BUILD_DIR CMAKE_ARGUMENT...
# CMAKE_ARGUMENT... configure the fresh build as BUILD_DIR was (generator,
# compilers, the libraries' source).
set -euo pipefail
source_dir=$1
build_dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
completion="Parquet Writing and Reading Complete"

failures=0
fail() {
  echo "install_test: $*" >&2
  failures=$((failures + 1))
}

# installed PREFIX NAME ARGUMENT... EXPECTED: runs PREFIX/bin/NAME from a
# folder of its own with an empty environment; its output must start with
# EXPECTED.
installed() {
  local prefix=$1 name=$2
  shift 2
  local expected=${*: -1} arguments=("${@:1:$#-1}") status=0 output
  output=$(cd "$prefix/run" && env -i "$prefix/bin/$name" "${arguments[@]}" 2>&1) ||
    status=$?
  if [[ $status -ne 0 || $output != "$expected"* ]]; then
    fail "$prefix/bin/$name: exit status $status, output: $output"
  fi
}

# install_into BUILD PREFIX: cmake --install BUILD under PREFIX, which must succeed.
install_into() {
  local output
  if ! output=$(cmake --install "$1" --prefix "$2" 2>&1); then
    fail "cmake --install $1 failed: $output"
    return 1
  fi
  mkdir "$2/run"
}

# make run's state: configured as make run does, the program alone built.
run_build=$work/make-run
if ! output=$(cmake -S "$source_dir" -B "$run_build" "$@" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF 2>&1) ||
  ! output=$(cmake --build "$run_build" --target reader-writer 2>&1); then
  echo "install_test: the build of make run's state failed: $output" >&2
  exit 1
fi
prefix=$work/after-make-run
if install_into "$run_build" "$prefix"; then
  installed "$prefix" reader-writer "$completion"
  [[ -s $prefix/run/parquet_cpp_example.parquet ]] ||
    fail "the program installed after make run wrote no file"
  # The tools were configured (where CLI11 is) but not built: nothing else.
  listed=$(cd "$prefix/bin" && echo *)
  [[ $listed == reader-writer ]] ||
    fail "installed after make run: $listed (only reader-writer was built)"
fi

# The whole build: the program, and read-check, whose check of the
# program's own file must find its metadata true.
prefix=$work/whole-build
if install_into "$build_dir" "$prefix"; then
  installed "$prefix" reader-writer "$completion"
  if [[ -x $prefix/bin/read-check ]]; then
    installed "$prefix" read-check --verify parquet_cpp_example.parquet \
      "parquet_cpp_example.parquet: verified"
  else
    fail "read-check is not installed from the whole build"
  fi
fi

if ((failures)); then
  exit 1
fi
echo "installed after make run (the program) and after the whole build (the program and read-check); each ran from PREFIX/bin with an empty environment"
