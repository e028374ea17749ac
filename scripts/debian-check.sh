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
# `make test ARROW=installed` runs inside. Set DEBIAN_MIRROR to use another
# mirror. The last line names the package versions that were tested.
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
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
# What the tests need, from the same list as `make`, and Debian's Arrow.
read -r -a packages <<<"$(scripts/prerequisites.sh --packages run test)"
packages+=(libarrow-dev libparquet-dev ca-certificates)

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 "$@"
}

if [[ ! -e $root/.ready ]]; then
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase sid "$root" "$mirror"
  # Documentation is of no use in a throw-away chroot and is half its size.
  cat >"$root/etc/dpkg/dpkg.cfg.d/01-no-doc" <<'EOF'
path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
EOF
  # A snapshot mirror serves sid's Release file as it was on the snapshot's
  # day, which may be past the Valid-Until date it names; the signature is
  # still checked, only its expiry is not.
  echo 'Acquire::Check-Valid-Until "false";' \
    >"$root/etc/apt/apt.conf.d/99snapshot"
  in_chroot apt-get update
  in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y \
    --no-install-recommends "${packages[@]}"
  touch "$root/.ready"
fi

# pip inside must reach the package index as it does here: behind a proxy
# that inspects TLS, only the host's CA bundle and pip settings do that.
if [[ -e /etc/ssl/certs/ca-certificates.crt ]]; then
  cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
fi
if [[ -e /etc/pip.conf ]]; then
  cp /etc/pip.conf "$root/etc/pip.conf"
fi

rm -rf "$root/src"
mkdir -p "$root/src"
git archive HEAD | tar -x -C "$root/src"

mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT

status=0
in_chroot env PIP_DEFAULT_TIMEOUT=180 \
  ${PIP_INDEX_URL:+PIP_INDEX_URL=$PIP_INDEX_URL} \
  ${PIP_EXTRA_INDEX_URL:+PIP_EXTRA_INDEX_URL=$PIP_EXTRA_INDEX_URL} \
  bash -c 'cd /src && make test ARROW=installed' || status=$?

if $bench && ((status == 0)); then
  in_chroot bash -c 'cd /src && scripts/prerequisites.sh --install bench &&
    make bench ARROW=installed' || status=$?
  rm -rf bench/results/debian-sid build/bench-raw/debian-sid
  mkdir -p bench/results build/bench-raw
  cp -r "$root"/src/bench/results/*-installed bench/results/debian-sid
  cp -r "$root"/src/build/bench-raw/*-installed build/bench-raw/debian-sid
fi

versions=$(in_chroot dpkg-query -W -f '${Package} ${Version}, ' \
  libparquet-dev cmake)
versions+="g++ $(in_chroot g++ -dumpfullversion)"
echo "Debian sid (${versions}): make test ARROW=installed" \
  "$( ((status == 0)) && echo passed || echo "failed ($status)")"
exit "$status"
