#!/usr/bin/env bash
# Installs the build under a fresh prefix and runs the installed program and
# read-check there with an empty environment: they must find their libraries
# on their own.
#   install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
mkdir "$prefix/run"
cd "$prefix/run"
status=0
output=$(env -i "$prefix/bin/reader-writer" 2>&1) || status=$?
if [[ $status -ne 0 || $output != "Parquet Writing and Reading Complete" ]]; then
  echo "installed program: exit status $status, output: $output" >&2
  exit 1
fi
[[ -s parquet_cpp_example.parquet ]]
# read-check is installed beside it, so that an installed tree can check
# files: the program's own file's metadata tells the truth.
status=0
output=$(env -i "$prefix/bin/read-check" --verify parquet_cpp_example.parquet 2>&1) || status=$?
if [[ $status -ne 0 || $output != "parquet_cpp_example.parquet: verified"* ]]; then
  echo "installed read-check: exit status $status, output: $output" >&2
  exit 1
fi
echo "installed program and read-check ran from $prefix/bin with an empty environment"
