#!/usr/bin/env bash
# Builds the program by hand, as docs/releases-and-distributions.md
# ("Building by hand") says, on a bare Debian sid that holds only the
# program's own dependencies: a C++ compiler, CMake, Ninja and Debian's
# libarrow-dev and libparquet-dev (no CLI11, GoogleTest, Google Benchmark or
# Python). Configures, builds and runs the program there, then records the
# packages, the commands and their outcome in docs/data/build-by-hand.json
# (make docs puts them in the document). Run as root.
#
#   scripts/build-by-hand-check.sh [--prepare] [--arch ARCH]
#
# The bare system is made once with debootstrap under
# build/by-hand-sid[-ARCH]/base/ and kept; every check runs in a new copy of
# it (machine/). --arch ARCH (arm64, ppc64el, riscv64) does it in a chroot
# of that architecture under qemu's user-mode emulation. --prepare only
# makes the bare system, and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/debian-chroot.sh
source scripts/lib/debian-chroot.sh

usage="usage: scripts/build-by-hand-check.sh [--prepare] [--arch ARCH]"
prepare=false arch=""
while (($#)); do
  case $1 in
    --prepare) prepare=true ;;
    --arch)
      arch=${2:?--arch needs an architecture}
      shift
      ;;
    --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "build-by-hand-check.sh: unknown argument $1 ($usage)" >&2
      exit 2
      ;;
  esac
  shift
done
if ((EUID != 0)); then
  echo "build-by-hand-check.sh: must run as root (debootstrap and chroot)" >&2
  exit 1
fi
scripts/prerequisites.sh --install --for "the build-by-hand check" debian

# The program's own dependencies, and nothing more.
packages=(g++ cmake ninja-build libarrow-dev libparquet-dev)
# The commands of "Building by hand", run in the top folder of the tree.
commands=(
  "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DREADER_WRITER_ARROW=installed"
  "cmake --build build"
  "./build/reader-writer"
)

name=by-hand-sid${arch:+-$arch}
base=$PWD/build/$name/base
machine=$PWD/build/$name/machine
chroot_emulation "$arch"
chroot_create "$base" sid "$arch" "${packages[@]}"
$prepare && exit 0
rm -rf "$machine"
cp -a "$base" "$machine"
chroot_enter "$machine"
chroot_copy_tree "$machine" /src

log=$PWD/build/$name/transcript.txt
: >"$log"
outcomes=()
status=0
for command in "${commands[@]}"; do
  start=$SECONDS
  outcome=passed
  echo "\$ $command" | tee -a "$log"
  in_chroot "$machine" bash -c "cd /src && $command" </dev/null 2>&1 |
    tee -a "$log" || outcome=failed
  outcomes+=("$outcome $((SECONDS - start))")
  if [[ $outcome == failed ]]; then
    status=1
    break
  fi
done

# The packages named, as installed; those the groups beside the program
# would need, which must not be there; what the configure said it left out
# and what the program printed.
versions=$(in_chroot "$machine" dpkg-query -W -f '${Package} ${Version}\n' "${packages[@]}")
present=()
for package in libcli11-dev libgtest-dev googletest libbenchmark-dev python3; do
  if in_chroot "$machine" dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null |
    grep -q 'install ok installed'; then
    present+=("$package")
  fi
done
chroot_leave "$machine"
if ((${#present[@]})); then
  echo "build-by-hand-check.sh: the bare system holds ${present[*]}, which the program does not need: remove build/$name and run again" >&2
  exit 1
fi

record=$PWD/build/$name/record.txt
{
  echo "${arch:-$(dpkg --print-architecture)}"
  echo "$arch"
  date -u +%F
  paste -sd '|' <<<"$versions"
  printf '%s\n' "${outcomes[@]}" | paste -sd '|'
  printf '%s\n' "${commands[@]}" | paste -sd '|'
  grep -E '^-- (Checking libparquet|Not building)' "$log" | paste -sd '|'
  tail -n 1 "$log"
} >"$record"
/usr/bin/python3 - "$record" <<'EOF'
import json
import pathlib
import sys

lines = pathlib.Path(sys.argv[1]).read_text().split("\n")
arch, emulated, date, versions, outcomes, commands, said, last = lines[:8]
outcomes = [outcome.split() for outcome in outcomes.split("|")]
commands = commands.split("|")
run = {
    "architecture": arch,
    "debian": "sid",
    # Another architecture's chroot runs under qemu's user-mode emulation.
    "emulated": bool(emulated),
    "date": date,
    "packages": versions.split("|"),
    "configure_said": [line[3:] for line in said.split("|") if line],
    "steps": [
        {"command": command, "outcome": outcome[0], "seconds": int(outcome[1])}
        for command, outcome in zip(commands, outcomes)
    ],
    # The program's line, when every command ran.
    "program_printed": last if len(outcomes) == len(commands) else "",
}
path = pathlib.Path("docs/data/build-by-hand.json")
data = (
    json.loads(path.read_text())
    if path.exists()
    else {
        "made_by": "scripts/build-by-hand-check.sh [--arch ARCH]",
        "absent": "libcli11-dev, libgtest-dev, googletest, libbenchmark-dev, python3",
        "runs": [],
    }
)
data["commands"] = commands
runs = [other for other in data["runs"] if other["architecture"] != arch] + [run]
data["runs"] = sorted(runs, key=lambda other: other["architecture"])
path.write_text(json.dumps(data, indent=2) + "\n")
steps = "; ".join(
    f"{step['command']}: {step['outcome']} in {step['seconds']} s"
    for step in run["steps"]
)
print(f"build-by-hand-check: Debian sid {arch}: {steps} (recorded in {path})")
EOF
exit "$status"
