#!/usr/bin/env bash
# Configuring against half an installation of Arrow (its package config
# without Parquet's, or the reverse) stops, in auto and in installed mode,
# with one error that names the config found, the config missing and the
# Debian package that brings the missing one. Each case configures the
# project into a fresh temporary folder with only a fixture prefix to search,
# and stops before anything is compiled.
#   half_installed_arrow_test.sh SOURCE_DIR GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER
set -euo pipefail
source_dir=$1
fixtures=$source_dir/tests/half_installed_arrow
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing but the fixture prefix is searched, so that an Arrow or Parquet
# installed on the machine cannot complete the half one.
configure=(-G "$2" -DCMAKE_MAKE_PROGRAM="$3"
  -DCMAKE_C_COMPILER="$4" -DCMAKE_CXX_COMPILER="$5"
  -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
  -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF
  -DCMAKE_FIND_USE_CMAKE_ENVIRONMENT_PATH=OFF
  -DCMAKE_FIND_USE_PACKAGE_ROOT_PATH=OFF
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)

failures=0
fail() {
  echo "half_installed_arrow_test: $*" >&2
  failures=$((failures + 1))
}

# fixture, mode, the folder of the config found, the config missing, the Debian package that
# brings the missing one, and the package that is there.
cases=(
  "arrow-only auto Arrow ParquetConfig.cmake libparquet-dev libarrow-dev"
  "arrow-only installed Arrow ParquetConfig.cmake libparquet-dev libarrow-dev"
  "parquet-only auto Parquet ArrowConfig.cmake libarrow-dev libparquet-dev"
  "parquet-only installed Parquet ArrowConfig.cmake libarrow-dev libparquet-dev"
)
for case in "${cases[@]}"; do
  read -r fixture mode found missing package present <<<"$case"
  build=$work/$fixture-$mode
  status=0
  # CMake wraps its messages; joined, they are searched as one text.
  output=$(cmake -S "$source_dir" -B "$build" "${configure[@]}" \
    -DREADER_WRITER_ARROW="$mode" -DCMAKE_PREFIX_PATH="$fixtures/$fixture" \
    2>&1) || status=$?
  text=$(tr -s ' \n' ' ' <<<"$output")
  # What to show of it when the case fails: CMake's errors, else its end.
  shown=$(sed -n '/^CMake Error/,/^-- Configuring/p' <<<"$output")
  [[ -n $shown ]] || shown=$(tail -n 5 <<<"$output")
  errors=$(grep -c 'CMake Error' <<<"$output" || true)
  what="$fixture, READER_WRITER_ARROW=$mode"
  if ((status == 0)); then
    fail "$what: configuring succeeded: $shown"
  elif ((errors != 1)); then
    fail "$what: $errors CMake errors, not one: $shown"
  elif [[ $text != *"$fixtures/$fixture/lib/cmake/$found"* ||
    $text != *"$missing"* || $text != *"apt-get install $package"* ]]; then
    fail "$what: the error does not name the config in lib/cmake/$found as found, $missing as missing and $package: $shown"
  elif [[ $text == *"$present"* ]]; then
    fail "$what: the error names $present, which is there: $shown"
  fi
done

((failures == 0)) || exit 1
echo "half an Arrow installation stops the configure with its one error, in ${#cases[@]} cases"
