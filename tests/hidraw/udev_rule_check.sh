#!/bin/sh
# The udev rule: its name sorts before 73-seat-late.rules, which turns the uaccess tag into an ACL
# for the user at the seat (udev runs rules files in the lexical order of their names), and
# `udevadm verify` accepts it where the installed systemd has that command (253 and later).
set -eu
rule=$1
name=$(basename "$rule")
first=$(printf '%s\n' "$name" 73-seat-late.rules | LC_ALL=C sort | head -n 1)
if [ "$first" != "$name" ]; then
  echo "$name does not sort before 73-seat-late.rules" >&2
  exit 1
fi
grep -q 'TAG+="uaccess"' "$rule" || { echo "$name gives no uaccess tag" >&2; exit 1; }
if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule"
else
  echo "udevadm verify is not available here (systemd before 253): the rule's syntax is not checked"
fi
echo "$name sorts before 73-seat-late.rules"
