#!/usr/bin/python3
"""The dashboard under load: `kavrilo serve` of the release build against kavrilo-sim, with 1, 10
and 50 viewers of the live stream while three motors move, on 127.0.0.1 with kernel-chosen ports.
Prints, for each count of viewers: the board reads a second (one poll for everybody: it must not
grow with the viewers), the state updates a second that reach each viewer (the slowest one), and
the server's CPU as a share of one core; then how long a button press takes to reach the board
(the POST's round trip: it answers once the board took the command). Bounded in time; figures
only, no assertions.

With --browser the viewers are real pages: windows of one headless Chromium (Selenium), each
counting the state updates its page received.

Usage: bench/serve/serve_bench.py [--browser] [BUILD_DIR]   (default build/release)"""
from __future__ import annotations

import os
import selectors
import socket
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
ARGS = [a for a in sys.argv[1:] if a != "--browser"]
IN_BROWSER = "--browser" in sys.argv[1:]
BUILD = Path(ARGS[0]) if ARGS else REPO / "build" / "release"
os.environ["KAVRILO_SERVE_BUILD"] = str(BUILD)
sys.path.insert(0, str(REPO / "tests" / "serve"))

from dashboard import TOKEN, Dashboard, start_simulator  # noqa: E402

SECONDS = 5.0
VIEWER_COUNTS = (1, 10, 50)
BROWSER_PAGE_COUNTS = (1, 10)  # fifty pages would be ten browsers on this shared machine
PRESSES = 100
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime + stime


def keep_moving(dash: Dashboard, line: int) -> None:
    """All three motors jogging for the whole measurement, slowly enough to stay between the
    switches, turning round from one line to the next."""
    direction = 1 if line % 2 == 0 else -1
    for m in range(3):
        dash.post("/api/jog", {"motor": m, "velocity_hz": direction * (300 + 50 * m)},
                  headers={"Origin": dash.origin})


def watch(dash: Dashboard, viewers: int, seconds: float):
    """Opens `viewers` streams, reads them all for `seconds` in one thread, and returns the state
    events each got, the board reads the server made meanwhile, and the server's CPU seconds."""
    selector = selectors.DefaultSelector()
    request = (f"GET /api/events HTTP/1.1\r\nHost: {dash.host}\r\nAuthorization: Bearer {TOKEN}\r\n"
               "Accept: text/event-stream\r\n\r\n").encode()
    counts = []
    polls = []
    for i in range(viewers):
        sock = socket.create_connection(("127.0.0.1", dash.port))
        sock.sendall(request)
        sock.setblocking(False)
        selector.register(sock, selectors.EVENT_READ, i)
        counts.append(0)
    time.sleep(0.5)  # every stream open and past its opening events
    for key in list(selector.get_map().values()):
        try:
            while key.fileobj.recv(1 << 20):
                pass
        except BlockingIOError:
            pass
    first_poll = dash.status()["poll"]
    cpu_before = cpu_seconds(dash.process.pid)
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        for key, _ in selector.select(timeout=0.1):
            try:
                data = key.fileobj.recv(1 << 20)
            except BlockingIOError:
                continue
            counts[key.data] += data.count(b"event: state\n")
    elapsed = time.monotonic() - start
    cpu = cpu_seconds(dash.process.pid) - cpu_before
    polls = dash.status()["poll"] - first_poll - 1  # the status read itself is one
    for key in list(selector.get_map().values()):
        selector.unregister(key.fileobj)
        key.fileobj.close()
    return [c / elapsed for c in counts], polls / elapsed, cpu / elapsed


PAGES_PER_BROWSER = 5  # a browser keeps at most six connections to one server


def start_browser(profile: str):
    import shutil

    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,800", "--disable-background-timer-throttling",
                     "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
                     f"--user-data-dir={profile}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_page_load_timeout(60)
    return driver


def watch_in_browser(dash: Dashboard, pages: int, seconds: float):
    """As watch(), with `pages` windows of headless Chromium showing the dashboard (a few pages
    a browser: one browser keeps at most six connections to one server)."""
    import shutil

    drivers = []
    profiles = []
    windows = []  # (driver, handle)
    try:
        while len(windows) < pages:
            profiles.append(tempfile.mkdtemp())
            driver = start_browser(profiles[-1])
            drivers.append(driver)
            for i in range(min(PAGES_PER_BROWSER, pages - len(windows))):
                if i:
                    driver.switch_to.new_window("window")
                driver.get(dash.url)
                windows.append((driver, driver.current_window_handle))
        time.sleep(2.0)  # every page loaded and streaming
        counts = "return window.dashboard ? window.dashboard.stateEvents : 0"

        def read_all():
            values = []
            for driver, handle in windows:
                driver.switch_to.window(handle)
                values.append(driver.execute_script(counts))
            return values

        first_poll = dash.status()["poll"]
        cpu_before = cpu_seconds(dash.process.pid)
        before = read_all()
        start = time.monotonic()
        time.sleep(seconds)
        after = read_all()
        elapsed = time.monotonic() - start
        cpu = cpu_seconds(dash.process.pid) - cpu_before
        polls = dash.status()["poll"] - first_poll - 1
        return [(a - b) / elapsed for a, b in zip(after, before)], polls / elapsed, cpu / elapsed
    finally:
        for driver in drivers:
            driver.quit()
        for profile in profiles:
            shutil.rmtree(profile, ignore_errors=True)


def button_presses(dash: Dashboard) -> list:
    times = []
    for i in range(PRESSES):
        body = {"motor": 2, "velocity_hz": 500 if i % 2 == 0 else -500}
        start = time.perf_counter()
        reply = dash.post("/api/jog", body, headers={"Origin": dash.origin})
        times.append((time.perf_counter() - start) * 1000)
        assert reply.status == 200, reply.body
        time.sleep(0.02)
    dash.post("/api/stop", headers={"Origin": dash.origin})
    return times


def main() -> None:
    with tempfile.TemporaryDirectory() as temp:
        run_dir = Path(temp) / "run"
        run_dir.mkdir(mode=0o700)
        sim = start_simulator(run_dir)
        dash = Dashboard(run_dir)
        try:
            viewers_are = "pages in headless Chromium" if IN_BROWSER else "raw event-stream clients"
            print(f"kavrilo serve of {BUILD} against kavrilo-sim; {SECONDS:.0f} s per line, three motors "
                  f"moving; viewers: {viewers_are}")
            print(f"{'viewers':>7}  {'board reads/s':>13}  {'updates/s (slowest)':>19}  {'(median)':>8}  {'server CPU':>10}")
            for line, viewers in enumerate(BROWSER_PAGE_COUNTS if IN_BROWSER else VIEWER_COUNTS):
                keep_moving(dash, line)
                time.sleep(0.3)
                rates, polls, cpu = (watch_in_browser if IN_BROWSER else watch)(dash, viewers, SECONDS)
                print(f"{viewers:>7}  {polls:>13.1f}  {min(rates):>19.1f}  {statistics.median(rates):>8.1f}  "
                      f"{cpu * 100:>9.1f}%")
            dash.post("/api/stop", headers={"Origin": dash.origin})
            dash.wait_at_rest()
            times = sorted(button_presses(dash))
            print(f"button press to the board (POST /api/jog round trip, {PRESSES} presses): median "
                  f"{statistics.median(times):.2f} ms, 95th percentile {times[int(len(times) * 0.95)]:.2f} ms, "
                  f"max {times[-1]:.2f} ms")
        finally:
            if sim.process is not None and sim.process.poll() is not None:
                print(f"kavrilo-sim ended early, with {sim.process.returncode}: the figures above are void")
            code, _, err = dash.stop()
            sim.stop()
            print(f"kavrilo serve ended with {code}: {err.strip()}")


if __name__ == "__main__":
    main()
