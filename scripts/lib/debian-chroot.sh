# Minimal Debian chroots for the checks that build and test the committed
# tree in a clean Debian: Debian's own packages (scripts/debian-check.sh,
# also on other architectures) and a fresh machine. Sourced, not run:
#
#   . scripts/lib/debian-chroot.sh
#
# debian_mirror
#     Prints the Debian mirror: $DEBIAN_MIRROR if set, else the first URI of
#     a `Types: deb` stanza in /etc/apt/sources.list.d/*.sources that serves
#     Debian's main archive (its URI path ends in /debian, or it is signed by
#     Debian's archive keyring and is not a -security suite), else the first
#     such `deb` line of /etc/apt/sources.list. Stops the script with one
#     line when there is none.
# chroot_create ROOT SUITE ARCH PACKAGE...
#     Unless ROOT/.ready exists, makes a fresh debootstrap minbase chroot of
#     SUITE for ARCH (empty: the host's) at ROOT, installs PACKAGE... in it
#     and marks it ready; otherwise reuses it as it is. Foreign architectures
#     need their emulation registered first (chroot_emulation).
# chroot_add_architecture ROOT ARCH PACKAGE...
#     Unless ROOT/.ready-ARCH exists, adds the foreign architecture ARCH to
#     the chroot ROOT (dpkg --add-architecture, multiarch) and installs
#     PACKAGE... (named with :ARCH where they are ARCH's) beside its own,
#     then marks it; otherwise leaves it as it is. Returns non-zero when apt
#     cannot install them.
# chroot_enter ROOT
#     Copies in the host's CA bundle and /etc/pip.conf, so that pip inside
#     reaches the package index as it does here, and mounts /proc. It is
#     unmounted by chroot_leave ROOT, or at the latest when the script exits:
#     the unmounting is added to the EXIT trap the caller has set before,
#     which still runs (a trap set later replaces it; call chroot_leave then).
# chroot_copy_tree ROOT DIR
#     Puts the committed tree (git archive HEAD) at ROOT/DIR, replacing what
#     was there.
# in_chroot ROOT CMD...
#     Runs CMD in ROOT with an empty environment but for HOME, PATH, LANG and
#     the pip settings the host has set (PIP_INDEX_URL, PIP_EXTRA_INDEX_URL,
#     PIP_DEFAULT_TIMEOUT), and the host's limit of build jobs
#     (CMAKE_BUILD_PARALLEL_LEVEL), so that a build inside shares the machine
#     as one outside does.
# chroot_emulation ARCH
#     Makes binaries of the foreign Debian architecture ARCH run here and in
#     its chroots: installs qemu-user-static when it is missing, mounts
#     binfmt_misc when it is not mounted and registers ARCH's interpreter
#     with the F flag, so that the kernel holds it open and a chroot needs
#     no copy of it. Does nothing for the host's own architecture.

debian_mirror() {
  if [[ -n ${DEBIAN_MIRROR:-} ]]; then
    echo "$DEBIAN_MIRROR"
    return
  fi
  # The tests point this at a folder of their own.
  local apt=${DEBIAN_CHROOT_APT_ROOT:-}/etc/apt
  local mirror=""
  local files=("$apt"/sources.list.d/*.sources)
  if [[ -e ${files[0]} ]]; then
    # deb822 stanzas, separated by blank lines; the first matching one wins.
    mirror=$(awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uri != "" &&
            (path ~ /\/debian$/ ||
             (signed ~ /debian-archive-keyring/ && suites !~ /-security/))) {
          print uri; found = 1; exit
        }
        types = uri = path = signed = suites = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (key == "types") types = value
        if (key == "uris") {
          split(value, uris, /[ \t]+/); uri = uris[1]
          path = uri; sub(/\/+$/, "", path); sub(/^[a-z+]+:\/\/[^\/]*/, "", path)
        }
        if (key == "signed-by") signed = value
        if (key == "suites") suites = value
      }
      END { if (!found) flush() }' "${files[@]}")
  fi
  if [[ -z $mirror && -e $apt/sources.list ]]; then
    # deb [options] URI SUITE COMPONENT...
    mirror=$(awk '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++
        if ($i ~ /^\[/ || $i ~ /\]$/) i++
        if ($(i + 1) !~ /-security/) { print $i; exit }
      }' "$apt/sources.list")
  fi
  if [[ -z $mirror ]]; then
    echo "debian-chroot: no Debian mirror in $apt/sources.list.d/*.sources or $apt/sources.list; set DEBIAN_MIRROR" >&2
    exit 1
  fi
  echo "${mirror%/}"
}

# Unmounts whatever is mounted at or below ROOT, deepest first: a chroot left
# mounted by an interrupted run must not be removed through its mounts.
_chroot_unmount_below() {
  local root
  root=$(realpath -m "$1")
  local point
  while read -r point; do
    umount "$point"
  done < <(awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' \
    /proc/self/mounts | sort -r)
}

chroot_create() {
  local root=$1 suite=$2 arch=$3
  shift 3
  [[ -e $root/.ready ]] && return
  local mirror
  mirror=$(debian_mirror) || exit 1
  _chroot_unmount_below "$root"
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase ${arch:+--arch="$arch"} "$suite" "$root" "$mirror"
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
  in_chroot "$root" apt-get update
  if (($#)); then
    in_chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
      --no-install-recommends "$@"
  fi
  touch "$root/.ready"
}

chroot_add_architecture() {
  local root=$1 arch=$2
  shift 2
  [[ -e $root/.ready-$arch ]] && return
  # Chained: a caller may ask in a condition, where errexit does not stop.
  in_chroot "$root" dpkg --add-architecture "$arch" &&
    in_chroot "$root" apt-get update &&
    in_chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y \
      --no-install-recommends "$@" &&
    touch "$root/.ready-$arch"
}

declare -gA _chroot_locks=()
_chroot_trap_set=false

_chroot_leave_all() {
  local root
  for root in "${!_chroot_locks[@]}"; do
    chroot_leave "$root"
  done
}

chroot_enter() {
  local root=$1
  # pip inside must reach the package index as it does here: behind a proxy
  # that inspects TLS, only the host's CA bundle and pip settings do that.
  if [[ -e /etc/ssl/certs/ca-certificates.crt ]]; then
    mkdir -p "$root/etc/ssl/certs"
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
  fi
  if [[ -e /etc/pip.conf ]]; then
    cp /etc/pip.conf "$root/etc/pip.conf"
  fi
  # Checks of other architectures share the amd64 chroot: each holds a
  # shared lock on it while inside, and the last to leave unmounts; mounting
  # and unmounting take turns under a second lock.
  # Entered once per script, however often asked: a second lock of this
  # script's own would keep the last to leave from unmounting.
  [[ -n ${_chroot_locks[$root]:-} ]] && return
  local lock
  exec {lock}>"$root/.in-use"
  _chroot_locks[$root]=$lock
  _chroot_turn "$root" mount
  if ! $_chroot_trap_set; then
    # Runs after whatever EXIT trap the caller had set.
    _chroot_trap_set=true
    local previous
    previous=$(trap -p EXIT)
    if [[ -n $previous ]]; then
      eval "set -- $previous"
      trap -- "$3"$'\n''_chroot_leave_all' EXIT
    else
      trap -- _chroot_leave_all EXIT
    fi
  fi
}

chroot_leave() {
  local root=$1
  local lock=${_chroot_locks[$root]:-}
  [[ -n $lock ]] || return 0
  _chroot_turn "$root" umount
  exec {lock}>&-
  unset "_chroot_locks[$root]"
}

# Mounts /proc in ROOT if it is not mounted, or unmounts it if no other
# check holds ROOT, in turn with the other checks.
_chroot_turn() {
  local root=$1 action=$2 turn
  local lock=${_chroot_locks[$root]}
  exec {turn}>"$root/.turn"
  flock -x "$turn"
  if [[ $action == mount ]]; then
    mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
    flock -s "$lock"
  elif flock -x -n "$lock" && mountpoint -q "$root/proc"; then
    umount "$root/proc"
  fi
  exec {turn}>&-
}

chroot_copy_tree() {
  local root=$1 dir=$2
  rm -rf "${root:?}/${dir#/}"
  mkdir -p "$root/${dir#/}"
  git archive HEAD | tar -x -C "$root/${dir#/}"
}

in_chroot() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 PIP_DEFAULT_TIMEOUT="${PIP_DEFAULT_TIMEOUT:-180}" \
    ${PIP_INDEX_URL:+PIP_INDEX_URL="$PIP_INDEX_URL"} \
    ${PIP_EXTRA_INDEX_URL:+PIP_EXTRA_INDEX_URL="$PIP_EXTRA_INDEX_URL"} \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
    "$@"
}

chroot_emulation() {
  local arch=$1
  [[ -z $arch || $arch == "$(dpkg --print-architecture)" ]] && return
  local machine
  case $arch in
    arm64) machine=aarch64 ;;
    ppc64el) machine=ppc64le ;;
    riscv64) machine=riscv64 ;;
    *)
      echo "debian-chroot: no emulation known for $arch" >&2
      exit 1
      ;;
  esac
  "$(dirname "${BASH_SOURCE[0]}")/../prerequisites.sh" --install emulation
  local binfmt=/proc/sys/fs/binfmt_misc
  mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt"
  # Registered without F (as binfmt-support may do), the interpreter would be
  # looked up inside the chroot, where it is not: register it anew.
  if [[ -e $binfmt/qemu-$machine ]] &&
    ! grep -q '^flags:.*F' "$binfmt/qemu-$machine"; then
    echo -1 >"$binfmt/qemu-$machine"
  fi
  if [[ ! -e $binfmt/qemu-$machine ]]; then
    # qemu-user-static's own rule, in the kernel's register format; writing
    # it needs no systemd running.
    grep -v '^[#;]' "/usr/lib/binfmt.d/qemu-$machine.conf" >"$binfmt/register"
  fi
  grep -q '^enabled' "$binfmt/qemu-$machine" || echo 1 >"$binfmt/qemu-$machine"
}
