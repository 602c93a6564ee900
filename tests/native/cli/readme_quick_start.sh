#!/usr/bin/env bash
# Runs the README's quick start as a newcomer does: `scripts/demo.sh` in a fresh copy of the
# source tree (so a fresh build directory), then each line of the block below the
# "<!-- quick start -->" mark, as it stands, one after the other in one shell. Any line that
# fails fails the test. Usage: readme_quick_start.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work/src" "$work/tmp"
export TMPDIR="$work/tmp"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
cd "$work/src"

mapfile -t quick_start < <(sed -n '/^<!-- quick start -->$/,/^```$/p' README.md | sed '1,2d;$d')
[ ${#quick_start[@]} -gt 5 ] || { echo "no quick start found in README.md" >&2; exit 1; }

cleanup() {
  local pids
  pids=$(jobs -p)
  [ -z "$pids" ] || kill $pids 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

echo "\$ scripts/demo.sh"
scripts/demo.sh
for line in "${quick_start[@]}"; do
  echo "\$ $line"
  eval "$line"
done
[ -s profile.png ] || { echo "the quick start made no profile.png" >&2; exit 1; }
for _ in $(seq 50); do
  [ -z "$(jobs -pr)" ] && break
  sleep 0.1
done
[ -z "$(jobs -pr)" ] || { echo "the quick start left the simulator running" >&2; exit 1; }
rm -rf "$work"
