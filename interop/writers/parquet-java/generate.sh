#!/usr/bin/env bash
# Writes the example columns with parquet-java into OUTDIR, with manifest.json.
#
#   generate.sh OUTDIR BUILDDIR
#
# Maven builds the program from pom.xml with its local repository and build
# output in BUILDDIR; then the program writes every file in one run.
set -euo pipefail

if (($# != 2)); then
  echo "usage: generate.sh OUTDIR BUILDDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
build=$2

for tool in mvn java; do
  if ! command -v "$tool" >/dev/null; then
    echo "generate.sh: $tool is not installed (Debian: maven, openjdk-17-jdk-headless)" >&2
    exit 1
  fi
done
if [[ ! -d $out ]] || [[ -n $(ls -A "$out") ]]; then
  echo "generate.sh: OUTDIR $out must be an existing, empty folder" >&2
  exit 1
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)
out=$(cd "$out" && pwd)

# Maven's own output goes to a log: on failure the one line names it.
log=$build/maven.log
if ! mvn -B -q -f "$here/pom.xml" \
    -Dmaven.repo.local="$build/m2" \
    -Dinterop.build="$build/target" \
    compile dependency:build-classpath -Dmdep.outputFile="$build/classpath.txt" \
    >"$log" 2>&1; then
  echo "generate.sh: the Maven build failed, see $log" >&2
  exit 1
fi

# A short-lived program: the first compiler tier starts it fastest.
java -XX:TieredStopAtLevel=1 \
  -cp "$build/target/classes:$(cat "$build/classpath.txt")" \
  interop.parquetjava.WriteCorpus "$out"
