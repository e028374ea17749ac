#!/usr/bin/env bash
# The program writes its file in whatever directory it is run from, so it
# must never load a library from there.
# - Every binary of the build, and the installed program, has a RUNPATH (or
#   RPATH) of absolute directories only: an empty entry, such as the one a
#   trailing ':' makes, means the working directory.
# - Stand-ins for the libraries the program needs, planted in its run
#   directory and in the glibc-hwcaps subdirectories the loader also tries
#   there, are not loaded by the build-tree or the installed program. Each
#   stand-in is a working copy of its library (a filter of the real one, with
#   the same symbol versions) whose initialiser leaves a mark, so a run that
#   loaded one would still complete; a first run with LD_LIBRARY_PATH naming
#   the run directory shows that they would be found and leave their marks.
#   working_directory_test.sh BUILD_DIR C_COMPILER
set -euo pipefail
build_dir=$(cd "$1" && pwd)
cc=$2
tests_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
completion="Parquet Writing and Reading Complete"

failures=0
fail() {
  echo "working_directory_test: $*" >&2
  failures=$((failures + 1))
}
# For a set-up that did not work, after which no check means anything.
stop() {
  echo "working_directory_test: $*" >&2
  exit 1
}

# The entries of FILE's RUNPATH and RPATH, one a line; an empty entry is an
# empty line.
search_path_entries() {
  local path rest
  readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' |
    while IFS= read -r path; do
      rest=$path:
      while [[ -n $rest ]]; do
        printf '%s\n' "${rest%%:*}"
        rest=${rest#*:}
      done
    done
}

# Checks the search path of every executable and shared object under DIR,
# outside CMake's own CMakeFiles folders; counts them in `checked`.
checked=0
check_search_paths() {
  local file entry
  while IFS= read -r -d '' file; do
    case $(readelf -h "$file" 2>/dev/null | awk '$1 == "Type:" { print $2 }') in
      EXEC | DYN) ;;
      *) continue ;;
    esac
    checked=$((checked + 1))
    while IFS= read -r entry; do
      if [[ -z $entry ]]; then
        fail "$file: empty RUNPATH/RPATH entry (the working directory)"
      elif [[ $entry != /* ]]; then
        fail "$file: RUNPATH/RPATH entry '$entry' is not an absolute directory"
      fi
    done < <(search_path_entries "$file")
  done < <(find "$1" -name CMakeFiles -prune -o -type f -print0)
}

prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed=$prefix/bin/reader-writer
program=$build_dir/reader-writer
[[ -x $installed ]] || stop "cmake --install put no program in $prefix/bin"
check_search_paths "$build_dir"
built_binaries=$checked
checked=0
check_search_paths "$prefix"
installed_binaries=$checked

# Where the loader finds each library the program needs, as seen from a
# directory that holds nothing. libc is left out: a stand-in for it cannot
# work, and a broken run would hide whether the loader looked there.
mkdir "$work/empty"
declare -A real_library
while read -r name arrow path _; do
  if [[ $arrow == "=>" && $path == /* ]]; then
    real_library[$name]=$path
  fi
done < <(cd "$work/empty" && env -u LD_LIBRARY_PATH ldd "$program")
needed=()
while read -r name; do
  [[ $name != libc.so.* ]] || continue
  [[ -n ${real_library[$name]:-} ]] ||
    stop "ldd does not show where $name, which the program needs, is found"
  needed+=("$name")
done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
((${#needed[@]})) || stop "no library of the program to plant"

marker=$work/loaded-stand-ins
run=$work/run
hwcaps_dirs=(glibc-hwcaps/x86-64-v4 glibc-hwcaps/x86-64-v3 glibc-hwcaps/x86-64-v2)
for dir in "" "${hwcaps_dirs[@]}"; do
  mkdir -p "$run/$dir"
done
for name in "${needed[@]}"; do
  real=${real_library[$name]}
  # The same symbol versions as the real library, so that the version
  # checks of the program and of the other libraries pass.
  versions=$work/$name.map
  readelf -V "$real" | sed -n '/Rev:.*Name: /{/Flags: BASE/!s/.*Name: \([^ ]*\).*/\1 { };/p}' \
    >"$versions"
  version_option=()
  if [[ -s $versions ]]; then
    version_option=(-Wl,--version-script="$versions")
  fi
  "$cc" -shared -fPIC -Wall -Wextra -Werror -DPLANTED_MARKER="\"$marker\"" \
    -o "$work/$name" "$tests_dir/planted_library.c" \
    -Wl,-soname,"$name" -Wl,--filter="$real" "${version_option[@]}"
  for dir in "" "${hwcaps_dirs[@]}"; do
    cp "$work/$name" "$run/$dir/"
  done
done

# Runs PROGRAM in the run directory, with the rest of the command line as
# environment settings; sets `loaded` to where the stand-ins it loaded came
# from.
run_among_stand_ins() {
  local program=$1 output status=0
  shift
  loaded=""
  rm -f "$marker" "$run/parquet_cpp_example.parquet"
  output=$(cd "$run" && env -u LD_LIBRARY_PATH -u LD_PRELOAD "$@" \
    timeout 120 "$program" 2>&1) || status=$?
  if [[ $status -ne 0 || $output != "$completion" ]]; then
    fail "$program among planted libraries: exit status $status, output: $output"
  fi
  [[ ! -e $marker ]] || loaded=$(paste -sd ' ' "$marker")
}

run_among_stand_ins "$program" LD_LIBRARY_PATH="$run"
[[ -n $loaded ]] ||
  stop "with LD_LIBRARY_PATH=$run, no stand-in left its mark: the check below could not see one either"
for binary in "$program" "$installed"; do
  run_among_stand_ins "$binary"
  [[ -z $loaded ]] || fail "$binary loaded libraries from its working directory: $loaded"
done

((failures == 0)) || exit 1
echo "RUNPATH of absolute directories only in $built_binaries built and" \
  "$installed_binaries installed binaries; stand-ins for ${needed[*]} in the" \
  "working directory and its glibc-hwcaps subdirectories were not loaded"
