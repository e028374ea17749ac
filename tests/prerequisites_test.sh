#!/usr/bin/env bash
# scripts/prerequisites.sh on a machine without CMake and Ninja (a PATH with
# every command but those): one line on standard error that names the
# missing Debian packages and the command that installs them, exit status 1,
# nothing on standard output. With everything there: silent, exit status 0.
#   prerequisites_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/prerequisites.sh
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for dir in /usr/local/bin /usr/bin /bin; do
  for command in "$dir"/*; do
    name=${command##*/}
    [[ $name == cmake || $name == ninja || -e $bin/$name ]] && continue
    ln -s "$command" "$bin/$name"
  done
done

fail() { echo "prerequisites_test: $*" >&2; exit 1; }

status=0
PATH=$bin "$script" run >"$bin/out" 2>"$bin/err" || status=$?
((status == 1)) || fail "exit status $status without cmake and ninja, expected 1"
[[ ! -s $bin/out ]] || fail "standard output: $(cat "$bin/out")"
(($(wc -l <"$bin/err") == 1)) || fail "not one line: $(cat "$bin/err")"
expected="Missing prerequisites (run): cmake ninja-build. Install them with: sudo apt-get install cmake ninja-build"
[[ $(cat "$bin/err") == "$expected" ]] || fail "message: $(cat "$bin/err")"

status=0
"$script" run test >"$bin/out" 2>&1 || status=$?
((status == 0)) && [[ ! -s $bin/out ]] ||
  fail "with everything installed: exit status $status, output $(cat "$bin/out")"
echo "prerequisites.sh names the missing packages in one line"
