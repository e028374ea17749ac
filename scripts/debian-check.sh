#!/usr/bin/env bash
# Builds and tests the program against Debian's own libarrow and libparquet
# packages (libparquet-dev), in a minimal Debian sid chroot: the check a user
# of Debian's packages would make. Run as root.
#
#   scripts/debian-check.sh [--bench]
#
# The chroot is made with debootstrap under build/debian-sid/ and reused
# while it is there; remove that folder to start from nothing. The committed
# tree (HEAD, not the work tree or its builds) is copied in and
# `make test ARROW=installed` runs inside. The Debian mirror is this
# machine's own (its apt sources), or DEBIAN_MIRROR. The last line names the
# package versions that were tested.
# --bench also runs `make bench ARROW=installed` there and copies its
# results to bench/results/debian-sid/.
set -euo pipefail
cd "$(dirname "$0")/.."

if ((EUID != 0)); then
  echo "debian-check.sh: must run as root (debootstrap and chroot)" >&2
  exit 1
fi
scripts/prerequisites.sh debian
bench=false
[[ ${1:-} == --bench ]] && bench=true

root=$PWD/build/debian-sid
# What the tests need, from the same list as `make`, and Debian's Arrow.
read -r -a packages <<<"$(scripts/prerequisites.sh --packages run test)"
packages+=(libarrow-dev libparquet-dev ca-certificates)

. scripts/lib/debian-chroot.sh
chroot_create "$root" sid "" "${packages[@]}"
chroot_copy_tree "$root" /src
chroot_enter "$root"

status=0
in_chroot "$root" bash -c 'cd /src && make test ARROW=installed' || status=$?

if $bench && ((status == 0)); then
  in_chroot "$root" bash -c 'cd /src && scripts/prerequisites.sh --install bench &&
    make bench ARROW=installed' || status=$?
  rm -rf bench/results/debian-sid build/bench-raw/debian-sid
  mkdir -p bench/results build/bench-raw
  cp -r "$root"/src/bench/results/*-installed bench/results/debian-sid
  cp -r "$root"/src/build/bench-raw/*-installed build/bench-raw/debian-sid
fi

versions=$(in_chroot "$root" dpkg-query -W -f '${Package} ${Version}, ' \
  libparquet-dev cmake)
versions+="g++ $(in_chroot "$root" g++ -dumpfullversion)"
echo "Debian sid (${versions}): make test ARROW=installed" \
  "$( ((status == 0)) && echo passed || echo "failed ($status)")"
exit "$status"
