#!/usr/bin/env bash
# For each Arrow release in the list, installs that release's pyarrow wheel
# into an environment of its own, builds the program and its tests against
# it (Release), runs the test suite, and prints a Markdown table of the
# outcomes. Work goes under build/matrix/.
#
#   scripts/compatibility-matrix.sh [RELEASE ...]
#
# Without arguments it runs the releases listed below: the pinned one and
# older ones back to the oldest wheel for this Python that builds here.
set -uo pipefail
cd "$(dirname "$0")/.."

pinned=$(sed -n 's/^pyarrow==//p' requirements.txt)
if (($#)); then
  releases=("$@")
else
  releases=("$pinned" 23.0.1 20.0.0 17.0.0 15.0.2 13.0.0 12.0.1 11.0.0 10.0.1)
fi

rows=()
for release in "${releases[@]}"; do
  work=build/matrix/$release
  log=$work/log
  rm -rf "$work"
  mkdir -p "$work"
  echo "== Arrow $release" >&2
  builds=no
  tests=no
  why=""
  if ! { python3 -m venv "$work/venv" &&
         "$work/venv/bin/python" -m pip install --disable-pip-version-check \
           --quiet "pyarrow==$release" -r tests/requirements.txt; } >"$log" 2>&1; then
    why="wheel does not install: $(grep -m1 -i error "$log")"
  elif ! { cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
             -DREADER_WRITER_PYTHON="$PWD/$work/venv/bin/python" \
             -DCMAKE_DISABLE_FIND_PACKAGE_Arrow=ON \
             -DCMAKE_DISABLE_FIND_PACKAGE_Parquet=ON &&
           cmake --build "$work/build"; } >>"$log" 2>&1; then
    if grep -q 'undefined reference.*abi:cxx11' "$log"; then
      # manylinux2014 wheels use the pre-C++11 std::string ABI.
      why="does not link: the wheel uses the old libstdc++ string ABI, this compiler the C++11 one"
    else
      why="build fails: $(grep -m1 -E 'error|undefined reference' "$log" | cut -c1-200)"
    fi
  else
    builds=yes
    if ctest --test-dir "$work/build" -j "$(nproc)" --output-on-failure \
         >>"$log" 2>&1; then
      tests=yes
    else
      why="tests fail: $(grep -E '^\s+[0-9]+ - ' "$log" | head -3 | sed 's/^ *//' | paste -sd ';')"
    fi
  fi
  echo "   builds: $builds, tests pass: $tests ${why:+($why)} — log in $log" >&2
  rows+=("| $release | $builds | $tests | $why |")
done

echo "| Arrow release | Builds | Tests pass | Why not |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
