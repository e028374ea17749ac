#!/usr/bin/env bash
# The tools each command of the Makefile needs, and the Debian packages that
# bring them: the one list that `make`, CI and the Debian checks all use.
#
#   scripts/prerequisites.sh [--install] [--for WHAT] [--packages] NEED...
#
# NEED is one or more of:
#   run     build and run the program
#   tools   build the tools beside it, capability-check, read-check and
#           throughput (CLI11 parses their command lines; xxHash's header
#           hashes read-check's bloom filter probes)
#   test    build and test it (the tools, GoogleTest, valgrind)
#   wheel   take libarrow and libparquet from a pyarrow wheel (Python venv)
#   old-abi build GoogleTest from its sources, for wheels that use the old
#           libstdc++ string ABI
#   clang   the second compiler
#   debian  make a Debian chroot (debootstrap)
#   emulation run a chroot of another architecture (qemu's user-mode
#           emulation, registered through binfmt_misc)
#   bench   the benchmarks (Google Benchmark, hyperfine)
#   browser test the report's page in a real browser (Debian's headless
#           Chromium; `make test` skips that test without it)
#   hostile make the hostile files (Debian's Python with its Brotli module,
#           for the Brotli bombs)
#   interop write the corpus of other implementations' files again: their
#           toolchains (Java and Maven, cargo, Go, Node.js and npm, Python);
#           the Rust and Go toolchains that rustup and Go's own
#           distribution install outside PATH count too
#   readers the downstream readers of the capability check's files (Java
#           and Maven for parquet-java and Spark, Node.js and npm, cargo, Python)
#   throughput the peers of make throughput: cargo, for the Rust parquet
#           crate, and Java with Maven, for parquet-java
#   lake-cost the lake benchmark: taskset, which pins each measured command
#           to its cores
#   lint    format and lint the Python (ruff, from PyPI into .venv/)
#   lake    the S3 server of the lake tests and tools: Go, which builds
#           SeaweedFS from its pinned module (object_store/seaweedfs.py);
#           Go's own distribution in /usr/local/go counts too. The module
#           needs Go 1.26.6 or later: an older Go stops, saying so, unless
#           GOTOOLCHAIN=auto lets it fetch that toolchain
#   audit   audit a lake of Parquet files on Spark (Java 17 for Spark's
#           pip wheel, Python's venv for build/audit-venv/)
#
# Without options it prints nothing and exits 0 when all is there; otherwise
# it prints one line naming the missing packages and the command that
# installs them, and exits 1. --install installs what is missing instead,
# with apt-get as root or through sudo when sudo needs no password, saying so
# in one line (WHAT names who needs them, such as "make run"); when it can do
# neither it prints the same line as without options and exits 1.
# --packages prints every package of the needs.
set -euo pipefail

install=false
list=false
what=
needs=()
while (($#)); do
  case $1 in
    --install) install=true ;;
    --packages) list=true ;;
    --for) what=$2; shift ;;
    *) needs+=("$1") ;;
  esac
  shift
done

# One requirement a line: the need it belongs to, the Debian package, and
# the shell test that tells whether what the package brings is there.
requirements() {
  cat <<'EOF'
run     cmake          command -v cmake
run     ninja-build    command -v ninja
run     make           command -v make
run     g++            echo 'int main() {}' | g++ -std=c++20 -x c++ -o /dev/null -
run     binutils       command -v nm
tools   libcli11-dev   test -e /usr/share/cmake/CLI11/CLI11Config.cmake
tools   libxxhash-dev  test -e /usr/include/xxhash.h
test    libcli11-dev   test -e /usr/share/cmake/CLI11/CLI11Config.cmake
test    libxxhash-dev  test -e /usr/include/xxhash.h
test    libgtest-dev   test -e /usr/include/gtest/gtest.h
test    valgrind       command -v valgrind
test    python3-venv   python3 -c 'import ensurepip, venv'
test    python3-brotli /usr/bin/python3 -c 'import brotli'
hostile python3-brotli /usr/bin/python3 -c 'import brotli'
browser chromium       test -x /usr/bin/chromium
wheel   python3-venv   python3 -c 'import ensurepip, venv'
old-abi googletest     test -e /usr/src/googletest/CMakeLists.txt
clang   clang-14       command -v clang++-14
debian  debootstrap    command -v debootstrap
emulation qemu-user-static test -e /usr/lib/binfmt.d/qemu-aarch64.conf
bench   libbenchmark-dev test -e /usr/include/benchmark/benchmark.h
bench   hyperfine      command -v hyperfine
bench   time           test -x /usr/bin/time
bench   valgrind       command -v valgrind
interop maven          command -v mvn
interop openjdk-17-jdk-headless command -v javac
interop cargo          command -v cargo || test -x "$HOME/.cargo/bin/cargo"
interop golang-go      command -v go || test -x /usr/local/go/bin/go
interop npm            command -v npm
interop python3-venv   python3 -c 'import ensurepip, venv'
readers maven          command -v mvn
readers openjdk-17-jdk-headless command -v javac
readers npm            command -v npm
readers cargo          command -v cargo || test -x "$HOME/.cargo/bin/cargo"
readers python3-venv   python3 -c 'import ensurepip, venv'
throughput cargo       command -v cargo || test -x "$HOME/.cargo/bin/cargo"
throughput maven       command -v mvn
throughput openjdk-17-jdk-headless command -v javac
lake-cost util-linux    command -v taskset
lake-cost python3-venv  python3 -c 'import ensurepip, venv'
lint    python3-venv   python3 -c 'import ensurepip, venv'
lake    golang-go      command -v go || test -x /usr/local/go/bin/go
lake    python3-venv   python3 -c 'import ensurepip, venv'
audit   openjdk-17-jre-headless command -v java
audit   python3-venv   python3 -c 'import ensurepip, venv'
EOF
}

missing=()
packages=()
while read -r need package check; do
  for wanted in "${needs[@]}"; do
    [[ $wanted == "$need" ]] || continue
    [[ " ${packages[*]} " == *" $package "* ]] && continue
    packages+=("$package")
    if ! bash -c "$check" >/dev/null 2>&1; then
      missing+=("$package")
    fi
  done
done < <(requirements)

if $list; then
  echo "${packages[*]}"
  exit 0
fi
((${#missing[@]})) || exit 0

stop() {
  echo "Missing prerequisites (${needs[*]}): ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
}

$install && command -v apt-get >/dev/null || stop
if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  stop
fi

echo "Installing ${missing[*]} with apt-get${what:+, needed by $what} (${needs[*]})" >&2
# apt's own output goes to a log, shown only when the install fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q "$@" >>"$log" 2>&1
}
install_missing() {
  apt install -y --no-install-recommends "${missing[@]}"
}
# The package lists are fetched first when there are none, or when the
# sources changed since they were; and again if the install fails, in case
# they are merely out of date.
lists=/var/lib/apt/lists
if ! compgen -G "$lists/*_Packages*" >/dev/null ||
   [[ -n $(find /etc/apt/sources.list /etc/apt/sources.list.d -newer "$lists" \
             -type f 2>/dev/null) ]]; then
  apt update || true
fi
if ! install_missing && ! { apt update && install_missing; }; then
  grep -h '^E:' "$log" >&2 || tail -n 5 "$log" >&2
  echo "Could not install ${missing[*]} with apt-get (its errors above)." >&2
  exit 1
fi
