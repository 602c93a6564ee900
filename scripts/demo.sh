#!/usr/bin/env bash
# The main job: sets up, builds, and runs the demo against the simulated board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRILO_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/tools/kavrilo-demo ]; then
  exec build/release/tools/kavrilo-demo
fi
echo "demo not built yet" >&2
exit 1
