#!/usr/bin/env bash
# Applies .clang-format to the C and C++ sources of the tree (or to the files given), in place.
# With --check it changes nothing and lists the files that differ from the style (exit 1 if any).
# Needs clang-format (Debian: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format not found (apt-get install clang-format)" >&2; exit 2; }

check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The public headers under include/ are left as laid out by hand: they are the reference, whose
  # tables of codes and constants keep each value and its comment on one aligned line.
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' ':!include/')
fi

if [ $check -eq 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    status=1
  fi
done
exit $status
