#!/usr/bin/env bash
# The main job: sets up what the demo needs, builds the library, the kavrilo tool and kavrilo-sim
# into build/demo, installs them into build/demo/prefix, and runs the tool against a simulated
# board that it starts in a private run-time directory and stops again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/demo
prefix=$build/prefix
jobs=${KAVRILO_JOBS:-$(nproc)}

scripts/setup.sh --demo

step() {  # text, then the command: one line on the screen, the command's output in the log
  local text=$1
  shift
  printf 'demo: %s ... ' "$text"
  if "$@" >>"$build/demo.log" 2>&1; then
    echo "done"
  else
    echo "failed"
    echo "demo: the last lines of $build/demo.log:" >&2
    tail -n 20 "$build/demo.log" >&2
    exit 1
  fi
}
mkdir -p "$build"
: >"$build/demo.log"
echo "demo: building into $build (log: $build/demo.log)"
step "configuring" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=OFF \
  -DKAVRILO_BENCH=OFF
step "building the library, kavrilo and kavrilo-sim" cmake --build "$build" -j "$jobs"
step "installing them into $prefix" cmake --install "$build" --prefix "$prefix"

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

echo "demo: starting kavrilo-sim (a simulated board) in $run_dir"
"$prefix/bin/kavrilo-sim" --switches=-5000,5000 >"$run_dir/sim.log" 2>&1 &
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
  "$prefix/bin/kavrilo" "$@"
}

kavrilo list
kavrilo move 0 4000 --vmax 4000 --amax 8000 --plot "$build/demo-profile.png"
kavrilo move 1:-1500 2:2500
kavrilo home 1 --velocity 2000
kavrilo status
kavrilo i2c write 0x50 0x00 0x4B 0x61 0x76 0x72 0x69 0x6C 0x6F
kavrilo i2c wrd 0x50 7 0x00
kavrilo eeprom save
echo
echo "Done. The motion profile of the move is in $build/demo-profile.png."
echo "kavrilo and kavrilo-sim are installed in $prefix/bin; to try the README's quick start:"
echo "  export PATH=\"\$PWD/$prefix/bin:\$PATH\""
echo "The board in a browser: with kavrilo-sim (or a board) attached, run"
echo "  $prefix/bin/kavrilo serve"
echo "and open the address it prints (http://127.0.0.1:8765/?token=...); Ctrl-C stops it and the motors."
