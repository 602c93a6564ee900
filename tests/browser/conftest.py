"""Fixtures: a real headless Chromium driven through Selenium (Debian's chromium, chromium-driver
and python3-selenium), started by the tests and ended after them, against `kavrilo serve` and
kavrilo-sim on 127.0.0.1. Without Chromium the tier fails: it is never skipped quietly."""
from __future__ import annotations

import shutil
import sys
from pathlib import Path
from typing import Iterator, Tuple

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "serve"))

from dashboard import REPO, Dashboard, Simulator, running_dashboard  # noqa: E402

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
ARTEFACTS = REPO / "build" / "browser"


def pytest_configure(config: pytest.Config) -> None:
    missing = [name for name, path in (("chromium", CHROMIUM), ("chromedriver (chromium-driver)", CHROMEDRIVER))
               if path is None]
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    if missing:
        raise pytest.UsageError("the browser tests need " + ", ".join(missing) + ": run scripts/setup.sh")


@pytest.fixture(scope="module")
def served(tmp_path_factory: pytest.TempPathFactory) -> Iterator[Tuple[Dashboard, Simulator]]:
    yield from running_dashboard(tmp_path_factory.mktemp("browser"))


@pytest.fixture(scope="module")
def browser(tmp_path_factory: pytest.TempPathFactory):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,800", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync",
                     f"--user-data-dir={tmp_path_factory.mktemp('chromium-profile')}"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(30)
    try:
        yield driver
    finally:
        driver.quit()


@pytest.fixture
def page(browser, served):
    """The dashboard opened from the address `kavrilo serve` printed, the motors at rest at 0."""
    dash, _ = served
    browser.set_window_size(1280, 800)
    browser.get(dash.url)
    from selenium.webdriver.support.ui import WebDriverWait

    WebDriverWait(browser, 15).until(lambda d: d.execute_script(
        "return window.dashboard && window.dashboard.present && window.dashboard.params !== null"))
    yield browser
    dash.post("/api/stop", headers={"Origin": dash.origin})
    dash.wait_at_rest()
    dash.post("/api/move", {"motors": [{"motor": m, "position": 0} for m in range(3)]},
              headers={"Origin": dash.origin})
    dash.wait_for(lambda s: all(m["position"] == 0 and not m["moving"] for m in s["motors"]), 20)


@pytest.fixture
def artefacts() -> Path:
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    return ARTEFACTS
