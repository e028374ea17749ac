#!/usr/bin/env bash
# Writes the example columns with parquet-java into OUTDIR, with manifest.json.
#
#   generate.sh OUTDIR BUILDDIR
#
# Maven builds the program from pom.xml with its local repository and build
# output in BUILDDIR; then the program writes every file in one run.
set -euo pipefail

writer=parquet-java
source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"
need mvn java -- Debian: maven, openjdk-17-jdk-headless
[[ -z $(ls -A "$out") ]] || fail "OUTDIR $out must be empty"

maven_build "$here/pom.xml"

# A short-lived program: the first compiler tier starts it fastest.
java -XX:TieredStopAtLevel=1 \
  -cp "$build/target/classes:$(cat "$build/classpath.txt")" \
  interop.parquetjava.WriteCorpus "$out"
