#!/usr/bin/env bash
# Sets up, builds, and runs every test tier: the format check, the native suite, the hidraw tier,
# the transport under ThreadSanitizer, the short fuzz runs, the Windows suite of each width under
# Wine, then the Python package and the Tango device server (pytest). Ends with one line
# `N passed, N failed`.
#
# A tier that finds no tests, or misses what it needs, fails the run. A tier is left out only on
# purpose: KAVRILO_SKIP_TIERS names the tiers to leave out (space or comma separated, the names
# below: format native hidraw tsan fuzz wine32 wine64 python serve browser tango), and the closing line says
# which were. scripts/build.sh reads the same variable and leaves out what only they need.
#
# By hand: `scripts/test.sh [--no-build] [TIER...]` runs only the tiers named (all without a name),
# and with --no-build neither sets up nor builds, for a rerun against the trees built already.
#
# Each kind of tier has its function (ctest_tier, gtest_tier, pytest_tier, check_tier); a new tier
# is one line at the end that calls the function of its kind.
set -uo pipefail
cd "$(dirname "$0")/.."
build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi
only_list=" $* "
if [ $build -eq 1 ]; then
  scripts/setup.sh || exit 1
  scripts/build.sh || exit 1
fi

jobs=${KAVRILO_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
skip_tiers=${KAVRILO_SKIP_TIERS:-}
skip_list=" ${skip_tiers//,/ } "
passed=0
failed=0
status=0
skipped=()
failed_tiers=()

# Whether tier $1 runs; a tier named in KAVRILO_SKIP_TIERS is noted for the closing line instead.
tier_wanted() {
  if [ "$only_list" != "  " ]; then
    case $only_list in *" $1 "*) ;; *) return 1 ;; esac
  fi
  case $skip_list in
    *" $1 "*)
      skipped+=("$1")
      echo "== $1: skipped on purpose (KAVRILO_SKIP_TIERS)"
      return 1
      ;;
  esac
  echo "== $1"
}

# Counts tier $1 as one failure with the reason $2: it found no tests or missed what it needs.
tier_broken() {
  echo "== $1 FAILED: $2" >&2
  failed=$((failed + 1))
  status=1
  failed_tiers+=("$1")
}

# Adds a tier's counts and exit status to the totals.
tier_counts() {  # name passed failed rc
  passed=$((passed + $2))
  failed=$((failed + $3))
  if [ "$4" -ne 0 ]; then
    status=1
    failed_tiers+=("$1")
    [ "$3" -gt 0 ] || failed=$((failed + 1))  # it failed without saying which test
  fi
}

# A tier of ctest tests in a build tree, chosen by the ctest arguments (-R, -E, -L).
ctest_tier() {  # name build-dir [ctest arguments...]
  local name=$1 dir=$2
  shift 2
  tier_wanted "$name" || return 0
  [ -f "$dir/CTestTestfile.cmake" ] || { tier_broken "$name" "no test tree in $dir"; return 0; }
  local log="build/$name-ctest.log"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line total=0 fails=0
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    fails=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  elif grep -q 'No tests were found' "$log"; then
    tier_broken "$name" "no tests found in $dir for: $*"
    return 0
  fi
  tier_counts "$name" $((total - fails)) "$fails" "$rc"
}

# A tier of GoogleTest programs run directly (each must exist and run at least one test).
gtest_tier() {  # name program...
  local name=$1
  shift
  tier_wanted "$name" || return 0
  local program
  for program in "$@"; do
    [ -x "$program" ] || { tier_broken "$name" "$program was not built"; continue; }
    local log="build/$name-$(basename "$program").log"
    "$program" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local ok bad
    ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" | tail -1)
    bad=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:.*/\1/p' "$log" | tail -1)
    if [ "$rc" -eq 0 ] && [ "${ok:-0}" -eq 0 ]; then
      tier_broken "$name" "$program ran no tests"
      continue
    fi
    tier_counts "$name" "${ok:-0}" "${bad:-0}" "$rc"
  done
}

# A pytest suite run with Debian's python3, which sees the python3-* packages. The Python modules
# named after the directory are what the suite needs: a missing one fails the tier (a suite whose
# every test skips itself for want of them would otherwise pass). pytest exits with 5 when it
# collected no tests.
pytest_tier() {  # name directory [python module...]
  local name=$1 dir=$2
  shift 2
  tier_wanted "$name" || return 0
  local module
  for module in pytest "$@"; do
    /usr/bin/python3 -c "import $module" 2>/dev/null ||
      { tier_broken "$name" "Python module $module is missing (scripts/setup.sh installs it)"; return 0; }
  done
  local log="build/$name-pytest.log"
  (cd "$dir" && /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 5 ]; then
    tier_broken "$name" "pytest collected no tests in $dir"
    return 0
  fi
  local line ok bad errors
  line=$(grep -E '^=* ?[0-9]+ (passed|failed|skipped|errors?|deselected)' "$log" | tail -1)
  ok=$(sed -nE 's/.*\b([0-9]+) passed.*/\1/p' <<<"$line")
  bad=$(sed -nE 's/.*\b([0-9]+) failed.*/\1/p' <<<"$line")
  errors=$(sed -nE 's/.*\b([0-9]+) errors?.*/\1/p' <<<"$line")
  if [ "$rc" -eq 0 ] && [ "${ok:-0}" -eq 0 ]; then
    tier_broken "$name" "no test of $dir ran (all skipped)"
    return 0
  fi
  tier_counts "$name" "${ok:-0}" $((${bad:-0} + ${errors:-0})) "$rc"
}

# A tier that is one command: one test, passed when the command succeeds.
check_tier() {  # name command...
  local name=$1
  shift
  tier_wanted "$name" || return 0
  if "$@" 2>&1 | tee "build/$name.log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
    tier_counts "$name" 1 0 0
  else
    echo "== $name: '$*' failed" >&2
    tier_counts "$name" 0 1 1
  fi
}

check_tier format scripts/format.sh --check   # lists the files that differ from .clang-format
ctest_tier native build/native -E '^hidraw[.]'
# The library against hidraw nodes of a umockdev testbed (in the sanitized build; see tests/hidraw).
ctest_tier hidraw build/native -R '^hidraw[.]'
gtest_tier tsan build/tsan/tests/native/transport/transport_{pure,board,registry}_tests \
  build/tsan/tests/native/library/library_threads_tests build/tsan/tests/native/boards/boards_tests
ctest_tier fuzz build/fuzz -L '^fuzz$'
# The two Windows widths one after the other: they share one Wine prefix.
ctest_tier wine32 build/win32
ctest_tier wine64 build/win64
pytest_tier python python
# The Python package and its examples type-checked (Debian's python3-mypy, the package's settings),
# and its documentation site built from the docstrings with warnings as errors (python3-sphinx).
check_tier python-mypy bash -c 'cd python && /usr/bin/python3 -m mypy --strict --cache-dir ../build/mypy-cache kavrilo examples'
check_tier python-docs /usr/bin/python3 -m sphinx -W --keep-going -q -E -b html python/docs build/python-docs
# kavrilo serve: its API against kavrilo-sim, then its page in a real headless Chromium (fails,
# never skips, when Chromium is missing). Screenshots go to build/browser.
pytest_tier serve tests/serve
pytest_tier browser tests/browser selenium
# The Tango device server: PyTango test contexts, and a real control system (a private MariaDB,
# DataBaseds on port 10000, registered servers, Taurus); the tests of the control system skip,
# saying why, where its packages cannot be installed. Without PyTango the tier fails.
pytest_tier tango tango tango

echo
[ ${#failed_tiers[@]} -eq 0 ] || echo "tiers that failed: $(printf '%s\n' "${failed_tiers[@]}" | sort -u | xargs)"
summary="$passed passed, $failed failed"
[ ${#skipped[@]} -eq 0 ] || summary+=" (skipped on purpose: ${skipped[*]})"
[ "$only_list" = "  " ] || summary+=" (only the tiers asked for:${only_list% })"
echo "$summary"
exit $status
