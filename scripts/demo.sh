#!/usr/bin/env bash
# The main job: sets up, builds, and runs the kavrilo tool against a simulated board that it
# starts in a private run-time directory and stops again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The release build of the test command, but only the two programs the demo runs.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "${KAVRILO_JOBS:-$(nproc)}" --target kavrilo-cli kavrilo-sim >/dev/null

bin=build/release
run_dir=$(mktemp -d)
export KAVRILO_SIM_DIR="$run_dir"
sim_pid=""
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap stop_simulator EXIT

echo "Starting kavrilo-sim (a simulated board) in $run_dir"
"$bin/kavrilo-sim" --switches=-5000,5000 >"$run_dir/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -S "$run_dir/SIM0001.board" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$run_dir/sim.log" >&2; exit 1; }
  sleep 0.1
done
[ -S "$run_dir/SIM0001.board" ] || { echo "kavrilo-sim did not start" >&2; exit 1; }

kavrilo() {
  echo
  echo "\$ kavrilo $*"
  "$bin/tools/kavrilo" "$@"
}

kavrilo list
kavrilo move 0 4000 --vmax 4000 --amax 8000 --plot "$bin/demo-profile.png"
kavrilo home 1 --velocity 2000
kavrilo status
kavrilo i2c write 0x50 0x00 0x4B 0x61 0x76 0x72 0x69 0x6C 0x6F
kavrilo i2c wrd 0x50 7 0x00
kavrilo eeprom save
echo
echo "Done. The motion profile of the move is in $bin/demo-profile.png."
