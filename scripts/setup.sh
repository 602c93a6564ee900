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
# kavrilo-sim, and --plot; kavrilo serve's HTTP server and the chart its page embeds.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev libudev-dev gnuplot-nox
  libcpp-httplib-dev libjs-chart.js
)
# The test builds: GoogleTest, benchmarks, clang and libFuzzer, mingw and Wine for 32-bit and
# 64-bit Windows, and the hidraw tier (umockdev, and hidapi as an independent client).
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine32:i386 wine64
  umockdev libumockdev-dev libhidapi-dev
  doxygen help2man
)
# The Python package (python/): its tests, its install into a venv, its plotting example and
# progress bar, its type check and its documentation site. The Tango device server (tango/) needs
# PyTango, and its real control system MariaDB, tango-db (DataBaseds), TangoTest and Taurus as a
# generic client: optional packages. Where the control system's cannot be installed its tests are
# skipped and say so; without PyTango the set-up goes on and the test command's Tango tier fails
# unless KAVRILO_SKIP_TIERS=tango leaves it out. tango-db is told not to configure a database of
# its own: the tests make a private one.
test_packages+=(python3-pytest python3-matplotlib python3-setuptools python3-venv python3-tqdm
  python3-mypy python3-sphinx)
# The dashboard's browser tests: a real headless Chromium driven through Selenium.
test_packages+=(chromium chromium-driver python3-selenium)
optional_test_packages=(python3-tango mariadb-server tango-db tango-test python3-taurus)
tango_db_answers="tango-db tango-db/dbconfig-install boolean false"

packages=("${demo_packages[@]}")
optional=()
[ "${1:-}" = "--demo" ] || { packages+=("${test_packages[@]}"); optional=("${optional_test_packages[@]}"); }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
optional_missing=()
for p in "${optional[@]}"; do
  installed "$p" || optional_missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ] && [ ${#optional_missing[@]} -eq 0 ]; then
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
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} packages: ${missing[*]} (apt's log: $log)"
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    run_logged "adding the i386 architecture (for 32-bit Wine)" $SUDO dpkg --add-architecture i386
  fi
  run_logged "updating the package lists" $SUDO apt-get update
  run_logged "installing them" $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#optional_missing[@]} -gt 0 ]; then
  [ ${#missing[@]} -gt 0 ] || run_logged "updating the package lists" $SUDO apt-get update
  printf 'setup: installing %s ... ' "${optional_missing[*]}"
  echo "$tango_db_answers" | $SUDO debconf-set-selections
  # The tests start MariaDB, DataBaseds and the servers themselves: while these install, no service
  # is started (invoke-rc.d's policy, unless the machine has a policy of its own).
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  if $SUDO apt-get install -y --no-install-recommends "${optional_missing[@]}" >>"$log" 2>&1; then
    echo "done"
  elif ! installed python3-tango && ! $SUDO apt-get install -y --no-install-recommends python3-tango >>"$log" 2>&1; then
    echo "not available here: leave the Tango tier out with KAVRILO_SKIP_TIERS=tango"
  else
    echo "only python3-tango could be had: the Tango tests that need a real control system will be skipped"
  fi
fi
