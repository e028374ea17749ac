#!/usr/bin/env bash
# Runs the read-check that `scripts/debian-check.sh --read-check` built
# against Debian sid's libarrow and libparquet, from the host, as if it were
# a read-check of the host's: the same arguments, standard input and output.
# It lets make audit's --compare hold a lake read through Debian's libparquet
# against another. Run as root.
#
#   scripts/debian-read-check.sh [READ-CHECK ARGUMENT]...
#
# The chroot sees the host's folder of temporary files (where the audit fetches objects that
# Debian's libarrow has no file system for) and the folder it is run from at
# the same paths, through bind mounts in a mount namespace of its own, with
# a /proc of its own (read-check starts itself again for each file through
# /proc/self/exe); nothing stays mounted after it ends. The AWS_* variables
# pass through.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$here/build/debian-sid
program=/src/build/release/read-check
if [[ ! -x $root$program ]]; then
  echo "debian-read-check.sh: no read-check in $root (run scripts/debian-check.sh --read-check)" >&2
  exit 2
fi
if ((EUID != 0)); then
  echo "debian-read-check.sh: must run as root (chroot)" >&2
  exit 2
fi
environment=(HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
while IFS='=' read -r name value; do
  environment+=("$name=$value")
done < <(env | grep '^AWS_' || true)
work=$PWD
temporary=$(dirname "$(mktemp -u)")
exec unshare --mount --propagation private --pid --fork --mount-proc="$root/proc" \
  bash -c 'root=$1 work=$2 temporary=$3; shift 3
    mkdir -p "$root$temporary" && mount --bind "$temporary" "$root$temporary"
    if [[ $work != "$temporary" && $work != "$temporary"/* ]]; then
      mkdir -p "$root$work" && mount --bind "$work" "$root$work"
    fi
    cd "$root" && exec chroot "$root" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$work" "$@"' \
  bash "$root" "$work" "$temporary" /usr/bin/env -i "${environment[@]}" "$program" "$@"
