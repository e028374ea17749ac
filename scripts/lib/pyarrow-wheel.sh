#!/usr/bin/env bash
# A release's pyarrow wheel, downloaded and unpacked by scripts/lib/wheels.sh,
# for a program that is not a shell script (make throughput's driver).
#
#   scripts/lib/pyarrow-wheel.sh PYTHON DIR RELEASE
#
# RELEASE is a version (2.0.0) or a pattern pip understands (17.*). The wheel
# goes to DIR/wheels/, its unpacked tree to DIR/RELEASE/wheel/ (both reused),
# and the line printed is "RELEASE UNPACKED-TREE", with the release the
# pattern chose. Exits 1, saying so, when no wheel of it exists.
set -uo pipefail
python=$1 dir=$2 wanted=$3
source "$(dirname "${BASH_SOURCE[0]}")/wheels.sh"

if ! wheel=$(wheel_download "$python" "$dir/wheels" "$wanted") || [[ -z $wheel ]]; then
  echo "pyarrow-wheel.sh: no pyarrow $wanted wheel for Linux x86_64" >&2
  exit 1
fi
release=$(wheel_release "$wheel")
wheel_unpack "$(realpath "$wheel")" "$dir/$release" || exit 1
echo "$release $dir/$release/wheel"
