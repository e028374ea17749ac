#!/usr/bin/env bash
# debian_mirror of scripts/lib/debian-chroot.sh on apt configurations of
# its own: Debian's main archive is found among security and third-party
# sources, in both formats; DEBIAN_MIRROR wins; with no Debian source it
# stops with one line.
#   debian_mirror_test.sh SOURCE_DIR
set -euo pipefail
library=$1/scripts/lib/debian-chroot.sh
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "debian_mirror_test: $*" >&2; exit 1; }

# Prints the mirror for the configuration now under $root, or the error.
mirror() {
  DEBIAN_CHROOT_APT_ROOT=$root bash -c '. "$1"; debian_mirror' - "$library"
}

# name, deb822 sources (| separates lines), sources.list, expected mirror
while IFS=';' read -r name sources list expected; do
  rm -rf "$root/etc"
  mkdir -p "$root/etc/apt/sources.list.d"
  [[ -z $sources ]] || tr '|' '\n' <<<"$sources" >"$root/etc/apt/sources.list.d/x.sources"
  [[ -z $list ]] || tr '|' '\n' <<<"$list" >"$root/etc/apt/sources.list"
  found=$(mirror 2>&1) || fail "$name: stopped: $found"
  [[ $found == "$expected" ]] || fail "$name: $found, expected $expected"
done <<'CASES'
main after security;Types: deb|URIs: http://a.example/debian-security|Suites: sid-security||Types: deb|URIs: http://a.example/debian/|Suites: sid;;http://a.example/debian
snapshot signed by Debian;Types: deb|URIs: http://s.example/archive/debian/20250520T000000Z|Suites: sid|Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg;;http://s.example/archive/debian/20250520T000000Z
source packages only;Types: deb-src|URIs: http://a.example/debian|Suites: sid;deb [arch=amd64] http://b.example/debian sid main;http://b.example/debian
third party only;Types: deb|URIs: https://c.example/node_20.x|Suites: nodistro;deb-src http://b.example/debian sid main|deb http://b.example/debian-security sid-security main|deb http://d.example/debian sid main;http://d.example/debian
CASES

[[ $(DEBIAN_MIRROR=http://e.example/debian mirror) == http://e.example/debian ]] ||
  fail "DEBIAN_MIRROR is not taken first"

rm -rf "$root/etc"
mkdir -p "$root/etc/apt/sources.list.d"
printf 'Types: deb\nURIs: https://c.example/apt\nSuites: stable\n' \
  >"$root/etc/apt/sources.list.d/x.sources"
status=0
message=$(mirror 2>&1) || status=$?
((status == 1)) || fail "no Debian source: exit status $status, expected 1"
[[ $message == "debian-chroot: no Debian mirror in "*"; set DEBIAN_MIRROR" &&
  $message != *$'\n'* ]] || fail "no Debian source: $message"
