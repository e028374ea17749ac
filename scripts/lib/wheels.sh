# The pyarrow wheels of Arrow releases, for the scripts that build against
# a release other than the pinned one (compatibility-matrix.sh, compare.sh):
# sourced, it defines
#   wheel_download PYTHON DIR WANTED   downloads into DIR the newest wheel
#                                      matching WANTED (2.0.0, 17.*) and
#                                      prints its path
#   wheel_unpack WHEEL WORK            unpacks it into WORK/wheel, once
#   wheel_release WHEEL                the release a wheel is of
# Each wheel is downloaded for Linux x86_64 by its platform tag alone,
# whatever Python it was made for (its C++ files do not depend on it), and
# unpacked, never installed; pip takes its index from the machine's own
# settings.

wheel_download() {
  local python=$1 dir=$2 wanted=$3 python_version output
  mkdir -p "$dir"
  for python_version in 3.12 3.11 3.10 3.9 3.8 3.7 3.6; do
    if output=$("$python" -m pip download --no-deps --only-binary=:all: \
                  --platform manylinux_2_28_x86_64 \
                  --platform manylinux_2_17_x86_64 \
                  --platform manylinux2014_x86_64 \
                  --platform manylinux2010_x86_64 \
                  --platform manylinux1_x86_64 \
                  --python-version "$python_version" \
                  -d "$dir" "pyarrow==$wanted" 2>&1); then
      sed -n -E 's/^ *(Saved|File was already downloaded) //p' <<<"$output" |
        tail -1
      return 0
    fi
  done
  return 1
}

wheel_release() {
  basename "$1" | cut -d- -f2
}

wheel_unpack() {
  local wheel=$1 work=$2
  if [[ ! -e $work/wheel/.unpacked ]]; then
    rm -rf "$work/wheel"
    mkdir -p "$work"
    python3 -m zipfile -e "$wheel" "$work/wheel" &&
      touch "$work/wheel/.unpacked"
  fi
}
