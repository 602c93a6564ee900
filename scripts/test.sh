#!/usr/bin/env bash
# Sets up, builds, and runs every test: the native suite, the hidraw tier, then the Windows suite
# of each width under Wine, then the Python package and the Tango device server (pytest).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh || exit 1

jobs=${KAVRILO_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
passed=0
failed=0
status=0

run_suite() {  # name build-dir [ctest arguments...]
  local log="build/$1-ctest.log"
  local dir=$2
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    local total fails
    fails=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
}

run_gtest() {  # name program: a GoogleTest program run directly
  local log="build/$1.log"
  "$2" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local ok bad
  ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -1)
  bad=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -1)
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  if [ "$rc" -ne 0 ]; then
    status=1
    [ -n "$bad" ] || failed=$((failed + 1))
  fi
}

# A pytest suite run with Debian's python3, which sees the python3-* packages.
run_pytest() {  # name directory
  local log="build/$1-pytest.log"
  (cd "$2" && /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line ok bad errors
  line=$(grep -E '^=* ?[0-9]+ (passed|failed|skipped|errors?|deselected)' "$log" | tail -1)
  ok=$(sed -nE 's/.*\b([0-9]+) passed.*/\1/p' <<<"$line")
  bad=$(sed -nE 's/.*\b([0-9]+) failed.*/\1/p' <<<"$line")
  errors=$(sed -nE 's/.*\b([0-9]+) errors?.*/\1/p' <<<"$line")
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0} + ${errors:-0}))
  if [ "$rc" -ne 0 ]; then
    status=1
    [ -n "$bad$errors" ] || failed=$((failed + 1))
  fi
}

run_suite native build/native -E '^hidraw[.]'
# The library against hidraw nodes of a umockdev testbed (in the sanitized build; see tests/hidraw).
run_suite hidraw build/native -R '^hidraw[.]'
for program in build/tsan/tests/native/transport/transport_*_tests build/tsan/tests/native/library/library_threads_tests \
               build/tsan/tests/native/boards/boards_tests; do
  run_gtest "tsan-$(basename "$program")" "$program"
done
run_suite fuzz build/fuzz -R '^(reassembly|sim_request)_fuzz_short$'
# The two Windows widths one after the other: they share one Wine prefix.
run_suite wine32 build/win32
run_suite wine64 build/win64
run_pytest python python

# One step counted as one test: its command must succeed.
run_step() {  # name command...
  local log="build/$1.log"
  shift
  "$@" 2>&1 | tee "$log"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
}
# The Python package and its examples type-checked (Debian's python3-mypy, the package's settings),
# and its documentation site built from the docstrings with warnings as errors (python3-sphinx).
run_step python-mypy bash -c 'cd python && /usr/bin/python3 -m mypy --strict --cache-dir ../build/mypy-cache kavrilo examples'
run_step python-docs /usr/bin/python3 -m sphinx -W --keep-going -q -E -b html python/docs build/python-docs
# kavrilo serve: its API against kavrilo-sim, then its page in a real headless Chromium (fails,
# never skips, when Chromium is missing). Screenshots go to build/browser.
run_pytest serve tests/serve
run_pytest browser tests/browser
# The Tango device server: PyTango test contexts, and a real control system (a private MariaDB,
# DataBaseds on port 10000, registered servers, Taurus); skipped, saying why, where the packages
# cannot be installed.
run_pytest tango tango

echo
echo "$passed passed, $failed failed"
exit $status
