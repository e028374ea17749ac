# What every writer's generate.sh starts with, sourced with its two
# arguments after it sets `writer` (the name its messages begin with):
#
#   writer=NAME
#   source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"
#
# OUTDIR must be a folder; BUILDDIR is made if missing. Sets `out` and
# `build` to their absolute paths, and `here` to the writer's own folder.
# fail MESSAGE ends the script with one line; need TOOL... -- HINT ends it
# when a tool is not on PATH; maven_build POM builds a Java writer.

fail() {
  echo "$writer: $*" >&2
  exit 1
}

need() {
  local tool tools=()
  while (($#)) && [[ $1 != -- ]]; do
    tools+=("$1")
    shift
  done
  shift
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || fail "$tool is not on PATH ($*)"
  done
}

# maven_build POM: compiles POM's program into $build/target and writes its
# class path to $build/classpath.txt, with Maven's local repository in
# $build/m2. Maven's own output goes to a log: on failure the one line
# names it.
maven_build() {
  local log=$build/maven.log
  if ! mvn -B -q -f "$1" \
      -Dmaven.repo.local="$build/m2" \
      -Dinterop.build="$build/target" \
      compile dependency:build-classpath -Dmdep.outputFile="$build/classpath.txt" \
      >"$log" 2>&1; then
    fail "the Maven build failed: $(grep -m1 'ERROR' "$log" || tail -n1 "$log") (see $log)"
  fi
}

(($# == 2)) || fail "usage: generate.sh OUTDIR BUILDDIR"
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
[[ -d $1 ]] || fail "OUTDIR $1 is not a folder"
mkdir -p "$2" || fail "cannot make BUILDDIR $2"
out=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
