#!/usr/bin/env bash
# Builds the documentation site into one directory: makes the pages that come from the programs
# (the kavrilo tool's manual from its command tree, kavrilo-sim's options from its --help, the
# motion-profile charts drawn by 'kavrilo move --plot' against a simulated board started here in
# a private run-time directory), then runs Doxygen over them, the pages of docs/, the Python
# package's and the Tango server's pages and the public headers.
# Usage: site.sh KAVRILO KAVRILO_SIM DOXYGEN DOXYFILE GENERATED_DIR, where GENERATED_DIR sits in
# the Doxyfile's OUTPUT_DIRECTORY beside the html directory it makes.
set -euo pipefail
kavrilo=$1
sim=$2
doxygen=$3
doxyfile=$4
generated=$5
source=$(cd "$(dirname "$0")/.." && pwd)
export ASAN_OPTIONS=detect_leaks=0  # a sanitized build's programs: no leak report at their exit

# Doxygen leaves what an earlier run wrote: the site is made anew, so no page outlives its source.
rm -rf "$generated" "$(dirname "$generated")/html"
mkdir -p "$generated/images"
"$kavrilo" manual --markdown >"$generated/kavrilo.md"
{
  echo "# kavrilo-sim: the simulated board {#kavrilo_sim}"
  echo
  echo "\`kavrilo-sim\` is a simulated board that the library lists beside real ones. Its options:"
  echo
  echo '```'
  "$sim" --help
  echo '```'
} >"$generated/kavrilo-sim.md"

# The Python package's and the Tango server's own pages, under their labels of the index.
page_of() {  # README label title
  echo "# $3 {#$2}"
  echo
  sed '1{/^# /d}' "$1"
}
page_of "$source/python/README.md" python_package "The Python package" >"$generated/python.md"
page_of "$source/tango/README.md" tango_server "The Tango device server" >"$generated/tango.md"

run_dir=$(mktemp -d)
export KAVRILO_SIM_DIR=$run_dir
unset KAVRILO_SERIAL
"$sim" --serial DOCS0001 --no-eeprom-file >"$run_dir/sim.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -rf "$run_dir"' EXIT
for _ in $(seq 100); do
  [ -S "$run_dir/DOCS0001.board" ] && break
  sleep 0.05
done
(
  cd "$generated/images"
  "$kavrilo" move 0 4000 --vmax 4000 --amax 8000 --plot long-move.png >/dev/null
  "$kavrilo" zero 0 >/dev/null
  "$kavrilo" move 0 1200 --plot short-move.png >/dev/null
)

"$doxygen" "$doxyfile"
