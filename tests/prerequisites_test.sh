#!/usr/bin/env bash
# scripts/prerequisites.sh, and `make` through it, on a machine without
# CMake and Ninja (a PATH with every command but those, and stand-ins for
# apt-get and sudo that only record how they were called):
# - asked to check only (INSTALL=no): one line on standard error naming the
#   missing packages and the command that installs them, exit status 1,
#   nothing run;
# - asked to install, as root: one line saying what it installs and why,
#   then apt-get install, non-interactive and without recommends;
# - asked to install, as a user whose sudo asks a password: the same one
#   line as the check, nothing run; with a sudo that asks none: through it;
# - with everything there: silent, exit status 0.
#   prerequisites_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# A copy the unprivileged user can run wherever the checkout is.
script=$work/prerequisites.sh
cp "$source_dir/scripts/prerequisites.sh" "$script"
bin=$work/bin
mkdir "$bin"
for dir in /usr/local/bin /usr/bin /bin; do
  for command in "$dir"/*; do
    name=${command##*/}
    [[ $name == cmake || $name == ninja || $name == apt-get || $name == sudo ||
       -e $bin/$name ]] && continue
    ln -s "$command" "$bin/$name"
  done
done
# The stand-ins append their command lines to $work/calls.
cat >"$bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$work/calls"
EOF
chmod 755 "$bin/apt-get"
make_sudo() { # make_sudo EXIT_STATUS_OF_sudo_-n_true
  cat >"$bin/sudo" <<EOF
#!/bin/sh
echo "sudo \$*" >>"$work/calls"
[ "\$2" = true ] && exit $1
shift
exec "\$@"
EOF
  chmod 755 "$bin/sudo"
}

fail() { echo "prerequisites_test: $*" >&2; exit 1; }
missing_line="Missing prerequisites (run): cmake ninja-build. Install them with: sudo apt-get install cmake ninja-build"
installing_line="Installing cmake ninja-build with apt-get, needed by make run (run)"

# as_user COMMAND...: runs as an unprivileged user when the test runs as
# root, so that the sudo path is taken.
as_user() {
  if ((EUID == 0)); then
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
  else
    "$@"
  fi
}
as_root() {
  ((EUID == 0)) || return 2
  "$@"
}

# expect NAME STATUS STDERR_LINE CALLS COMMAND...: CALLS is the pattern that
# the recorded calls must match ('' for none).
expect() {
  local name=$1 want_status=$2 want_err=$3 want_calls=$4
  shift 4
  # Writable by the unprivileged user too.
  : >"$work/calls"
  chmod 666 "$work/calls"
  local status=0
  (cd "$work" && PATH=$bin "$@") >"$work/out" 2>"$work/err" </dev/null || status=$?
  if ((status == 2)) && [[ $name == *root* ]] && ((EUID != 0)); then
    echo "skipped $name: not root"
    return
  fi
  # make adds its own line about the failed recipe.
  sed -i -E '/^make(\[[0-9]+\])?: \*\*\* /d' "$work/err"
  ((status == want_status)) || fail "$name: exit status $status, expected $want_status; stderr: $(cat "$work/err")"
  [[ ! -s $work/out ]] || fail "$name: standard output: $(cat "$work/out")"
  (($(wc -l <"$work/err") == 1)) || fail "$name: not one line on standard error: $(cat "$work/err")"
  [[ $(cat "$work/err") == "$want_err" ]] || fail "$name: standard error: $(cat "$work/err")"
  local calls
  calls=$(tr '\n' ';' <"$work/calls")
  # shellcheck disable=SC2053 # the expected calls are a pattern
  [[ $calls == $want_calls ]] || fail "$name: calls '$calls', expected '$want_calls'"
  echo "ok $name"
}

install_calls='*apt-get -q install -y --no-install-recommends cmake ninja-build;'

make_sudo 1
expect "check only" 1 "$missing_line" '' "$script" run
expect "make INSTALL=no" 2 "$missing_line" '' \
  make -s -C "$source_dir" run INSTALL=no
expect "install as root" 0 "$installing_line" "$install_calls" \
  as_root "$script" --install --for "make run" run
expect "install, sudo asks a password" 1 "$missing_line" 'sudo -n true;' \
  as_user "$script" --install --for "make run" run
make_sudo 0
expect "install through sudo" 0 "$installing_line" "sudo -n true;$install_calls" \
  as_user "$script" --install --for "make run" run

status=0
"$script" run test >"$work/out" 2>&1 || status=$?
((status == 0)) && [[ ! -s $work/out ]] ||
  fail "with everything installed: exit status $status, output $(cat "$work/out")"
echo "prerequisites.sh names or installs the missing packages in one line"
