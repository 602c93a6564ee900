#!/usr/bin/env bash
# Runs docs/getting-started.md as a newcomer does, on a fresh copy of the source tree: the build
# block once, then for each way to install (/usr/local, then ~/.local) in a shell of its own the
# install block, the simulator block and the first C program's block, line by line as written.
# Any line that fails fails the test; so does a first program that does not end at 4000.
# The /usr/local install runs in a private mount namespace whose /usr/local and /etc are
# overlays, so that it and its ldconfig change nothing on the machine. HOME is a fresh directory.
# Usage: getting_started.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/src" "$work/tmp" "$work/home"
export TMPDIR="$work/tmp" HOME="$work/home"
export CMAKE_BUILD_PARALLEL_LEVEL=${KAVRILO_JOBS:-2}
unset KAVRILO_SIM_DIR KAVRILO_SERIAL PKG_CONFIG_PATH LD_LIBRARY_PATH
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
cd "$work/src"

# The lines of the block after "<!-- getting started: NAME -->", continuation lines joined.
block() {
  sed -n "\|^<!-- getting started: $1 -->\$|,/^\`\`\`\$/p" docs/getting-started.md | sed '1,2d;$d' |
    sed -e ':a' -e '/\\$/N; s/\\\n//; ta'
}
for name in build /usr/local '~/.local' simulator 'first program'; do
  [ -n "$(block "$name")" ] || { echo "no '$name' block in docs/getting-started.md" >&2; exit 1; }
done

# Runs the named blocks in one shell, each line shown as a user types it.
run_blocks() {
  local script="$work/tmp/run.sh"
  {
    echo 'set -euo pipefail'
    # Root without sudo (a container, CI): the page's sudo is the command itself.
    echo 'command -v sudo >/dev/null || sudo() { "$@"; }'
    echo 'trap '"'"'kill $(jobs -p) 2>/dev/null || true'"'"' EXIT'
    for name in "$@"; do
      while IFS= read -r line; do
        printf 'echo %q\n%s\n' "\$ $line" "$line"
      done < <(block "$name")
    done
  } >"$script"
  bash "$script"
}

echo "== build"
run_blocks build

echo "== install in ~/.local"
out=$(run_blocks '~/.local' simulator 'first program' 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -q "motor 0 stopped at 4000" <<<"$out" || { echo "first_move did not end at 4000" >&2; exit 1; }
grep -q "where the dynamic linker does not look" <<<"$out" ||
  { echo "the ~/.local install did not say how programs find the library" >&2; exit 1; }

echo "== install in /usr/local"
if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "skipped: the /usr/local install needs root, or sudo without a password"
  exit 77
fi
rm -f first_move
overlay="$work/overlay"
mkdir -p "$overlay"/{local,local-work,etc,etc-work,probe,probe-work}
if ! unshare --mount --propagation private mount -t overlay overlay \
    -o "lowerdir=/usr/local,upperdir=$overlay/probe,workdir=$overlay/probe-work" /usr/local 2>/dev/null; then
  echo "skipped: this machine gives no private mount namespace with overlays (a container without CAP_SYS_ADMIN)"
  exit 77
fi
export -f block run_blocks
export work
if ! out=$(unshare --mount --propagation private bash -c '
    set -euo pipefail
    mount -t overlay overlay -o "lowerdir=/usr/local,upperdir='"$overlay"'/local,workdir='"$overlay"'/local-work" /usr/local
    mount -t overlay overlay -o "lowerdir=/etc,upperdir='"$overlay"'/etc,workdir='"$overlay"'/etc-work" /etc
    run_blocks /usr/local simulator "first program"' 2>&1); then
  echo "$out"
  exit 1
fi
echo "$out"
grep -q "motor 0 stopped at 4000" <<<"$out" || { echo "first_move did not end at 4000" >&2; exit 1; }
grep -q "Running ldconfig" <<<"$out" || { echo "the /usr/local install ran no ldconfig" >&2; exit 1; }
rm -rf "$work"
