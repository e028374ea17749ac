#!/usr/bin/env bash
# Builds and tests the program against Debian's own libarrow and libparquet
# packages (libparquet-dev), in a minimal Debian sid chroot: the check a user
# of Debian's packages would make. Run as root.
#
#   scripts/debian-check.sh [--bench] [--prepare]
#   scripts/debian-check.sh --compare RELEASE
#   scripts/debian-check.sh --throughput
#   scripts/debian-check.sh --read-check
#   scripts/debian-check.sh --arch ARCH [--wheel] [--quick] [--prepare]
#
# The chroot is made with debootstrap under build/debian-sid/ and reused
# while it is there; remove that folder to start from nothing. The committed
# tree (HEAD, not the work tree or its builds) is copied in and
# `make test ARROW=installed` runs inside. The Debian mirror is this
# machine's own (its apt sources), or DEBIAN_MIRROR. The last line names the
# package versions that were tested.
# --bench also runs `make bench ARROW=installed` there and copies its
# results to bench/results/debian-sid/.
# --compare RELEASE runs `make compare A=installed B=RELEASE` there instead
# (Debian's packages against a release's wheel, both in the chroot) and
# copies build/compare/ out to build/compare-debian-sid/.
# --throughput runs `make throughput ARROW=installed QUICK=1 PEERS=no` there
# instead (the peers are measured on the host),
# with the wheel of Debian's own release beside the pinned and the previous
# ones (a packager's build against upstream's of the same release), and
# copies build/throughput/ out to build/throughput-debian-sid/.
# --read-check only builds read-check against Debian's packages there, at
# build/debian-sid/src/build/release/read-check, for scripts/debian-read-check.sh
# to run from the host (make audit's --compare of a lake through Debian's
# libparquet and another).
# --prepare only makes the chroots the check would use, and stops: CI makes
# them while its other steps run.
#
# --arch ARCH does the same in a sid chroot of another architecture (arm64,
# ppc64el or riscv64) under qemu's user-mode emulation, in
# build/debian-sid-ARCH/, leaving out (and naming) what cannot run there.
# Then it compares the example file written there with the one Debian's
# amd64 build of the same version writes (scripts/same_bytes.py), and the
# host's DuckDB and fastparquet read it value for value. --wheel takes the
# pinned pyarrow wheel for ARCH instead of Debian's packages, compared with
# the x86-64 wheel's file. --quick (Debian's packages only), CI's form of
# the check, builds nothing under emulation: in an amd64 sid chroot
# (build/debian-sid-cross/) that holds ARCH's libarrow-dev and
# libparquet-dev beside amd64's (multiarch), Debian's cross compiler builds
# the program, its tests, read-check and capability-check for ARCH (the
# cross preset), and those ARCH binaries run under emulation against ARCH's
# libraries: the program, its file content test, the quick reads of other
# writers' files (interop/) and of hostile files (hostile/), and the
# capability check's feature cases, and make verify's step (read-check
# --verify on the lie fixtures, the corpus and the feature files; its table
# is left in build/verify-NAME/), driven by the chroot's amd64 Python; the
# x86-64 reference is built in the same chroot, and its make verify must
# find the same in every file (verify/same_findings.py).
set -euo pipefail
cd "$(dirname "$0")/.."

if ((EUID != 0)); then
  echo "debian-check.sh: must run as root (debootstrap and chroot)" >&2
  exit 1
fi
bench=false arch="" arrow=installed quick=false prepare=false compare=""
throughput=false read_check=false
while (($#)); do
  case $1 in
    --bench) bench=true ;;
    --throughput) throughput=true ;;
    --read-check) read_check=true ;;
    --compare)
      compare=${2:?--compare needs a release}
      shift
      ;;
    --arch)
      arch=${2:?--arch needs an architecture}
      shift
      ;;
    --wheel) arrow=wheel ;;
    --quick) quick=true ;;
    --prepare) prepare=true ;;
    *)
      echo "debian-check.sh: unknown option $1" >&2
      exit 2
      ;;
  esac
  shift
done
scripts/prerequisites.sh debian
# What the tests need, from the same list as `make`, and Debian's Arrow.
read -r -a packages <<<"$(scripts/prerequisites.sh --packages run test)"
packages+=(libarrow-dev libparquet-dev ca-certificates)
. scripts/lib/debian-chroot.sh

step() { printf '== %s (%s)\n' "$1" "$(date -u +%T)"; }

# versions ROOT [ARCH TRIPLET]: the packages that were tested, ARCH's and
# its cross compiler's when they are given.
versions() {
  local root=$1 arch=${2:+:$2} compiler=${3:+$3-}g++ versions
  versions=$(in_chroot "$root" dpkg-query -W -f '${Package} ${Version}, ' \
    "libparquet-dev$arch" cmake)
  echo "${versions}$compiler $(in_chroot "$root" "$compiler" -dumpfullversion)"
}

if [[ -z $arch ]]; then
  root=$PWD/build/debian-sid
  chroot_create "$root" sid "" "${packages[@]}"
  $prepare && exit 0
  chroot_copy_tree "$root" /src
  chroot_enter "$root"

  status=0
  if $read_check; then
    in_chroot "$root" bash -c "cd /src && cmake --preset release -DREADER_WRITER_ARROW=installed -DBUILD_TESTING=OFF \
      -DREADER_WRITER_VERSION=$(git describe --always) >/dev/null &&
      cmake --build --preset release --target read-check >/dev/null" || status=$?
    echo "Debian sid ($(versions "$root")): read-check" \
      "$( ((status == 0)) && echo "built, run it with scripts/debian-read-check.sh" || echo "failed ($status)")"
    exit "$status"
  fi
  if [[ -n $compare ]]; then
    in_chroot "$root" bash -c "cd /src && make compare A=installed B=$compare" ||
      status=$?
    rm -rf build/compare-debian-sid
    mkdir -p build/compare-debian-sid
    cp "$root"/src/build/compare/{compare.*,summary.json} build/compare-debian-sid/ || status=1
    echo "Debian sid ($(versions "$root")) against $compare: make compare" \
      "$( ((status == 0)) && echo "wrote build/compare-debian-sid/" || echo "failed ($status)")"
    exit "$status"
  fi
  if $throughput; then
    release=$(in_chroot "$root" dpkg-query -W -f '${Version}' libparquet-dev | cut -d- -f1)
    in_chroot "$root" bash -c "cd /src && make throughput ARROW=installed QUICK=1 PEERS=no RELEASES=$release" ||
      status=$?
    rm -rf build/throughput-debian-sid
    mkdir -p build/throughput-debian-sid
    cp "$root"/src/build/throughput/throughput.{md,json,png} build/throughput-debian-sid/ || status=1
    echo "Debian sid ($(versions "$root")) beside the $release wheel: make throughput" \
      "$( ((status == 0)) && echo "wrote build/throughput-debian-sid/" || echo "failed ($status)")"
    exit "$status"
  fi
  in_chroot "$root" bash -c 'cd /src && make test ARROW=installed' || status=$?

  if $bench && ((status == 0)); then
    in_chroot "$root" bash -c 'cd /src && scripts/prerequisites.sh --install bench &&
      make bench ARROW=installed' || status=$?
    rm -rf bench/results/debian-sid build/bench-raw/debian-sid
    mkdir -p bench/results build/bench-raw
    cp -r "$root"/src/bench/results/*-installed bench/results/debian-sid
    cp -r "$root"/src/build/bench-raw/*-installed build/bench-raw/debian-sid
  fi

  echo "Debian sid ($(versions "$root")): make test ARROW=installed" \
    "$( ((status == 0)) && echo passed || echo "failed ($status)")"
  exit "$status"
fi

# What user-mode emulation cannot run, found by running it there.
suites=release readers=yes leave_out=native
case $arch in
  arm64) why="it takes the address space qemu gives a process for one of 39 bits, too small for its heap" ;;
  ppc64el) why="it fails to reserve its shadow memory in the address space qemu gives a process" ;;
  riscv64) why="mimalloc's memory lies above the 256 GiB of a Sv39 processor, where it looks for none" ;;
  *)
    echo "debian-check.sh: --arch takes arm64, ppc64el or riscv64, not $arch" >&2
    exit 2
    ;;
esac
left_out=("the sanitize suite: AddressSanitizer cannot run under qemu on $arch ($why)")
left_out+=("the tests only a native process passes (label native): qemu applies no address-space limit of a guest, which the memory ceiling of read-check and the hostile files' bombs need, adds its own line to the error output of a child a signal kills, and takes minutes over the hostile million-column footer")
if [[ $arch == arm64 ]]; then
  # The emulated preset leaves out the tests labelled valgrind, tool and
  # native.
  suites=emulated leave_out=""
  left_out+=("the two runs under valgrind (label valgrind): valgrind runs under qemu on arm64, but one run takes three minutes or more there, past the test's limit")
  left_out+=("the test of the host's byte comparison (label tool): its Python runs take minutes under emulation, and the host runs it")
else
  readers=no
  left_out+=("the independent readers inside: PyPI has no $arch wheels of DuckDB or fastparquet (pip would build numpy and DuckDB from source); the host's readers read this file instead")
fi
if $quick; then
  left_out=("all but the program, its file content test, the quick reads of other writers' files and of hostile files, the capability check's feature cases and the verify of the lie fixtures (--quick)")
fi
if $quick && [[ $arrow == wheel ]]; then
  echo "debian-check.sh: --quick checks Debian's packages only, not the wheel" >&2
  exit 2
fi
if [[ $arrow == wheel && $arch != arm64 ]]; then
  echo "debian-check.sh: --wheel: the pinned pyarrow has Linux wheels for x86-64 and arm64 only" >&2
  exit 2
fi

name=debian-sid-$arch
label="Debian sid $arch"
[[ $arrow == wheel ]] && name+=-wheel label="pyarrow wheel $arch"
results=$PWD/build/same-bytes
mkdir -p "$results"
started=$SECONDS

step "emulation of $arch"
chroot_emulation "$arch"
cross=false
if $quick; then
  # amd64's chroot, with ARCH's libraries and headers beside its own and the
  # cross compiler for ARCH. Quick checks of several architectures share
  # it, and take turns to make it. Multi-Arch: same packages must be of one
  # version on both; where sid's rebuilds of one of them differ between the
  # two architectures, the check builds in ARCH's own chroot instead.
  case $arch in
    arm64) triplet=aarch64-linux-gnu machine=AArch64 ;;
    ppc64el) triplet=powerpc64le-linux-gnu machine=PowerPC64 ;;
    riscv64) triplet=riscv64-linux-gnu machine=RISC-V ;;
  esac
  step "chroot $PWD/build/debian-sid-cross, with $arch's libparquet-dev beside amd64's"
  (
    flock -x 9
    chroot_create "$PWD/build/debian-sid-cross" sid "" "${packages[@]}"
  ) 9>build/.debian-sid-cross.lock
  if (
    flock -x 9 &&
      chroot_add_architecture "$PWD/build/debian-sid-cross" "$arch" \
        "libarrow-dev:$arch" "libparquet-dev:$arch" "libgtest-dev:$arch" \
        "g++-$triplet"
  ) 9>build/.debian-sid-cross.lock; then
    cross=true
  else
    echo "$label: $arch's libparquet-dev cannot be installed beside amd64's (apt's reasons above): building in a chroot of $arch under emulation instead" >&2
  fi
fi
if $cross; then
  root=$PWD/build/debian-sid-cross
  reference_root=$root
  tree=/src-$arch
  preset=cross
  configure="--preset cross -DREADER_WRITER_CROSS_TRIPLET=$triplet"
else
  root=$PWD/build/debian-sid-$arch
  reference_root=$PWD/build/debian-sid
  step "chroot $root"
  chroot_create "$root" sid "$arch" "${packages[@]}"
  tree=/src
  [[ $arrow == wheel ]] && tree=/src-wheel
  preset=release
  configure="--preset release"
fi
if $prepare; then
  [[ $reference_root != "$root" ]] &&
    chroot_create "$reference_root" sid "" "${packages[@]}"
  exit 0
fi
chroot_copy_tree "$root" "$tree"
chroot_enter "$root"

for item in "${left_out[@]}"; do
  echo "Left out on $arch: $item"
done
status=0
# The capability check's feature cases, which the quick check runs (its
# codec and encoding combinations are the full suite's).
feature_cases=page-index,page-checksums,bloom-filter,encryption,logical-type,nested,file-shape
if $quick; then
  # One configure (an emulated one takes minutes), two targets. The
  # binaries must be ARCH's: readelf names the machine they are for.
  step "the program, its file content test and other writers' files, built for $arch ($preset preset)"
  # A chroot made before the tools needed a package gets it here.
  in_chroot "$root" bash -c "cd $tree &&
    scripts/prerequisites.sh --install --for 'the quick check' run tools &&
    cmake $configure -DREADER_WRITER_ARROW=installed -DBUILD_TESTING=ON \
      -DREADER_WRITER_INDEPENDENT_READERS=OFF &&
    cmake --build --preset $preset --target reader-writer reader_writer_tests read-check capability-check &&
    for binary in build/$preset/reader-writer build/$preset/read-check build/$preset/capability-check; do
      readelf -h \$binary | grep -q 'Machine: *$machine' ||
        { echo \"debian-check.sh: \$binary is not built for $arch\" >&2; exit 1; }
    done &&
    ./build/$preset/reader-writer &&
    ctest --preset $preset -R 'ExampleFile|ColumnValues' &&
    python3 -m interop.run_interop --read-check build/$preset/read-check --check --quick &&
    python3 -m hostile.run_hostile --read-check build/$preset/read-check \
      --output build/hostile --check --quick &&
    python3 -m capabilities.check_outcomes build/$preset/capability-check \
      build/capabilities --only $feature_cases" || status=$?
  # make verify's step by ARCH's read-check: each lie fixture's lie found,
  # named by check, column and row group, or "not checkable" where the
  # release cannot make the check; the corpus and the capability check's
  # feature files as the release's expectations say. The x86-64 reference
  # below must find the same in every file.
  if ((status == 0)); then
    step "read-check --verify on the lie fixtures, the corpus and the feature files, $arch's read-check"
    verify_started=$SECONDS
    in_chroot "$root" bash -c "cd $tree &&
      python3 -m verify.run_verify --read-check build/$preset/read-check \
        --capability-check build/$preset/capability-check \
        --output build/verify --check" || status=$?
    echo "$label: make verify's step took $((SECONDS - verify_started)) s"
    rm -rf "build/verify-$name"
    mkdir -p "build/verify-$name"
    cp "$root$tree"/build/verify/verify{.md,.json,-summary.json} "build/verify-$name/" ||
      status=1
  fi
else
  step "make test ARROW=$arrow SUITES='$suites' READERS=$readers LEAVE_OUT='$leave_out'"
  in_chroot "$root" bash -c "cd $tree && make test ARROW=$arrow SUITES='$suites' READERS=$readers LEAVE_OUT='$leave_out' &&
    ./build/${suites%% *}/reader-writer" || status=$?
fi
if ((status != 0)); then
  echo "$label: the tests failed ($status)"
  exit "$status"
fi
cp "$root$tree/parquet_cpp_example.parquet" "$results/$name.parquet"
if $cross; then
  what="$(versions "$root" "$arch" "$triplet")"
else
  what="$(versions "$root")"
fi
[[ $arrow == wheel ]] && what="pyarrow $(sed -n 's/^pyarrow==//p' requirements.txt)"

# The reference: the same release on x86-64, written in an amd64 chroot.
step "the x86-64 reference, ARROW=$arrow"
chroot_create "$reference_root" sid "" "${packages[@]}"
chroot_enter "$reference_root"
reference=$results/debian-sid-amd64.parquet
$cross && reference=$results/debian-sid-cross-amd64.parquet
[[ $arrow == wheel ]] && reference=$results/wheel-amd64.parquet
reference_verify=build/verify-$(basename "$reference" .parquet)
(
  flock -x 9
  chroot_copy_tree "$reference_root" "/reference-$arrow"
  in_chroot "$reference_root" bash -c \
    "cd /reference-$arrow && make run ARROW=$arrow >/dev/null"
  cp "$reference_root/reference-$arrow/parquet_cpp_example.parquet" "$reference"
  if $quick; then
    in_chroot "$reference_root" bash -c \
      "cd /reference-$arrow && make verify ARROW=$arrow >/dev/null"
    rm -rf "$reference_verify"
    mkdir -p "$reference_verify"
    cp "$reference_root/reference-$arrow"/build/verify/verify{.md,.json,-summary.json} \
      "$reference_verify/"
  fi
) 9>"$reference_root/.reference"
if [[ $arrow == installed ]]; then
  # The same source version; a rebuild (+bN) of it may differ by architecture.
  package=libparquet-dev
  $cross && package+=:$arch
  version=$(in_chroot "$root" dpkg-query -W -f '${source:Version}' "$package")
  reference_version=$(in_chroot "$reference_root" dpkg-query -W -f '${source:Version}' libparquet-dev:amd64)
  if [[ $version != "$reference_version" ]]; then
    echo "$label: libparquet-dev $version here, $reference_version in the amd64 chroot: remove $reference_root/ or $root/ to make both anew" >&2
    exit 1
  fi
fi

step "same bytes, and the host's readers"
make venv ARROW=installed >/dev/null
same=yes
.venv/bin/python -m scripts.same_bytes "$reference" "$results/$name.parquet" || same=no
findings=""
if $quick; then
  findings=", same verify findings as x86-64: yes"
  python3 -m verify.same_findings "$reference_verify/verify.json" \
    "build/verify-$name/verify.json" || findings=", same verify findings as x86-64: no"
fi
READER_WRITER_FILE=$results/$name.parquet .venv/bin/python -m pytest -q \
  -p no:cacheprovider tests/independent_readers/test_independent_readers.py || status=$?

echo "$label ($what): $( ((status == 0)) && echo "tests passed" || echo "failed ($status)"),"\
  "same bytes as x86-64: $same$findings, in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
[[ $same == yes && $findings != *": no" ]] || status=1
exit "$status"
