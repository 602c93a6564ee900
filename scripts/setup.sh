#!/usr/bin/env bash
# Installs what is needed on a fresh Debian 12 machine: with --demo only what the demo needs (the
# native build, the simulator, gnuplot); without it everything the builds and the tests need.
# One line per step on the screen; apt's own output goes to a log file that the line names.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
log=${KAVRILO_SETUP_LOG:-$PWD/build/setup.log}

# The native release build of the library (libudev for real boards), the kavrilo tool and
# kavrilo-sim, and --plot.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libudev-dev gnuplot-nox
)
# The test builds: GoogleTest, benchmarks, clang and libFuzzer, mingw and 32-bit Wine, and the
# hidraw tier (umockdev, and hidapi as an independent client).
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix
  wine wine32:i386
  umockdev libumockdev-dev libhidapi-dev
  doxygen help2man
)

packages=("${demo_packages[@]}")
[ "${1:-}" = "--demo" ] || packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: the ${#packages[@]} packages needed are installed"
  exit 0
fi

mkdir -p "$(dirname "$log")"
: >"$log"
run_logged() {  # step text, then the command; its output goes to the log
  local text=$1
  shift
  printf 'setup: %s ... ' "$text"
  if "$@" >>"$log" 2>&1; then
    echo "done"
  else
    echo "failed"
    echo "setup: the last lines of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
  fi
}
echo "setup: installing ${#missing[@]} packages: ${missing[*]} (apt's log: $log)"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  run_logged "adding the i386 architecture (for 32-bit Wine)" $SUDO dpkg --add-architecture i386
fi
run_logged "updating the package lists" $SUDO apt-get update
run_logged "installing them" $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
