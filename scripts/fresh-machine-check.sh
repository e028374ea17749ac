#!/usr/bin/env bash
# Tries the README's two commands as a newcomer would: on a minimal Debian
# SUITE (bookworm or trixie) that holds only git, make and ca-certificates,
# the committed tree copied in, `make run` and then `make test`, as root and
# nothing else. Prints how long each took and fails if either fails. Run as
# root.
#
#   scripts/fresh-machine-check.sh [--prepare] SUITE
#
# The bare system is made once with debootstrap under
# build/fresh-SUITE/base/ and kept; every check runs in a new copy of it
# (build/fresh-SUITE/machine/), so that nothing an earlier check installed
# is there. --prepare only makes the bare system, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/debian-chroot.sh
source scripts/lib/debian-chroot.sh

prepare=false
if [[ ${1:-} == --prepare ]]; then
  prepare=true
  shift
fi
if (($# != 1)); then
  echo "usage: scripts/fresh-machine-check.sh [--prepare] SUITE   (bookworm, trixie, ...)" >&2
  exit 2
fi
suite=$1
if ((EUID != 0)); then
  echo "fresh-machine-check.sh: must run as root (debootstrap and chroot)" >&2
  exit 1
fi
scripts/prerequisites.sh --install --for "the fresh-machine check" debian

base=$PWD/build/fresh-$suite/base
machine=$PWD/build/fresh-$suite/machine
chroot_create "$base" "$suite" "" git make ca-certificates
$prepare && exit 0
rm -rf "$machine"
cp -a "$base" "$machine"
chroot_enter "$machine"
chroot_copy_tree "$machine" /root/reader-writer

# run_timed COMMAND: runs the README command in the checkout, as a login
# shell of root would, and records its time and outcome.
results=()
status=0
run_timed() {
  local start end outcome=passed
  start=$(date +%s)
  in_chroot "$machine" bash -c "cd /root/reader-writer && $1" </dev/null ||
    outcome=failed
  end=$(date +%s)
  results+=("$1 $outcome in $(((end - start) / 60)) min $(((end - start) % 60)) s")
  [[ $outcome == passed ]]
}
run_timed "make run" && run_timed "make test" || status=1

echo "Fresh Debian $suite (git, make, ca-certificates): $(IFS=';'; echo "${results[*]}" | sed 's/;/; /g')"
exit "$status"
