#!/bin/sh
# Starts or stops the private Wine prefix of one test run. The prefix is a 64-bit one, which runs
# 32-bit and 64-bit programs side by side: the 32-bit and the 64-bit build share it.
#   wine_prefix.sh start PREFIX KEEPER   create or update the prefix, keep its wineserver running,
#                                        and open its desktop for the run with KEEPER (the path of
#                                        desktop_keeper.exe)
#   wine_prefix.sh stop PREFIX           end that prefix's wineserver and every process in it
# Wine's own processes (wineserver, services, winedevice) outlive this script, so their output
# goes to PREFIX.log: an inherited pipe would keep ctest waiting for them.
set -eu
action=$1
WINEPREFIX=$2
export WINEPREFIX
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono, no Gecko, no desktop integration: nothing that would prompt or reach the network.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
log="$WINEPREFIX.log"

case "$action" in
  start)
    keeper=${3:?start needs the path of desktop_keeper.exe}
    # A prefix made 32-bit only (by an older build) cannot run 64-bit programs: made anew.
    if [ -f "$WINEPREFIX/system.reg" ] && grep -q '^#arch=win32' "$WINEPREFIX/system.reg"; then
      wineserver -k </dev/null >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    # A server kept alive for the whole run: every test program attaches to it at once. One that
    # an interrupted run left behind is reused as it is.
    wineserver -p </dev/null >"$log" 2>&1 || true
    wineboot -i </dev/null >>"$log" 2>&1
    # No display here: the null graphics driver lets windows and message loops work headless.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$log" 2>&1
    # The desktop that wineboot started has no driver; restart the prefix so that its processes
    # come up with the null driver now, before any test creates a window.
    wineserver -k </dev/null >>"$log" 2>&1 || true
    wineserver -p </dev/null >>"$log" 2>&1 || true
    wineboot </dev/null >>"$log" 2>&1
    # The desktop, opened now and held until the stop: a test that opened it would lend it its
    # output pipe, and ctest would wait for that pipe until the desktop closed. Without it the
    # tests still run, only slower.
    if ! wine "$keeper" </dev/null >>"$log" 2>&1; then
      echo "warning: the desktop is not held open for this run; see $log" >&2
    fi
    echo "Wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    wineserver -k </dev/null >>"$log" 2>&1 || true
    echo "Wine prefix stopped: $WINEPREFIX"
    ;;
  *)
    echo "usage: $0 start PREFIX KEEPER | stop PREFIX" >&2
    exit 2
    ;;
esac
