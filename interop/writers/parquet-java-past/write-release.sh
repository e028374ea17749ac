#!/usr/bin/env bash
# What the generate.sh of each past parquet-java release does, sourced by it
# after it sets `writer` (its folder's name) and `packages`:
#
#   writer=parquet-java-1.N
#   packages=org.apache.parquet     # parquet for com.twitter's releases
#   source "$(dirname "${BASH_SOURCE[0]}")/../parquet-java-past/write-release.sh" "$@"
#
# The one program in src/ (with the JSON writer, the one-line errors and the rows of
# today's parquet-java writer, ../parquet-java/) is copied into BUILDDIR, its package names rewritten
# for a release that has com.twitter's; Maven builds it against the
# release's pom.xml, with its local repository in BUILDDIR (again only when
# a pom, a source or the package names changed), and one JVM writes every
# file and manifest.json into OUTDIR.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../folders.sh" "$@"
shared=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
need mvn java -- Debian: maven, openjdk-17-jdk-headless
[[ -z $(ls -A "$out") ]] || fail "OUTDIR $out must be empty"

program=("$shared"/src/interop/parquetjava/*.java
         "$shared"/../parquet-java/src/main/java/interop/parquetjava/{Json,Errors,ExampleRows}.java)
# Maven takes seconds to find nothing to do: a digest of the poms, the
# sources and the package names says it first.
digest=$(cat "$shared/pom.xml" "$here/pom.xml" "${program[@]}" <(echo "$packages") | sha256sum)
if [[ ! -s $build/classpath.txt || $(cat "$build/sources.built" 2>/dev/null) != "$digest" ]]; then
  sources=$build/target/src/interop/parquetjava
  rm -rf "$build/target" "$build/sources.built"
  mkdir -p "$sources"
  cp "${program[@]}" "$sources/"
  if [[ $packages != org.apache.parquet ]]; then
    sed -i "s/\borg\.apache\.parquet\./$packages./g" "$sources"/*.java
  fi
  maven_build "$here/pom.xml"
  echo "$digest" >"$build/sources.built"
fi

# A short-lived program: the first compiler tier starts it fastest. These
# releases keep a chunk's encodings in a HashSet of enum constants, whose
# order follows their identity hash codes, new at each JVM start: with every
# identity hash code the same (hashCode=2), the list comes out in the same
# order every run and the files are the same bytes.
java -XX:TieredStopAtLevel=1 -XX:+UnlockExperimentalVMOptions -XX:hashCode=2 \
  -cp "$build/target/classes:$(cat "$build/classpath.txt")" \
  interop.parquetjava.WritePastRelease "$writer" "$out"
