#!/bin/sh
# Runs the getting-started program against a kavrilo-sim of its own: it must end at 4000.
# Arguments: the kavrilo-sim program, the first_move program, a scratch directory.
set -eu
sim=$1 program=$2 dir=$3
rm -rf "$dir" && mkdir -p "$dir" && chmod 700 "$dir"
export KAVRILO_SIM_DIR="$dir"
"$sim" --no-eeprom-file >"$dir/sim.log" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
i=0
while [ ! -S "$dir/SIM0001.board" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
output=$("$program")
echo "$output"
echo "$output" | grep -q "motor 0 stopped at 4000"
