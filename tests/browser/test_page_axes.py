"""The dashboard with a stage profile in a real headless Chromium: the cards of axes in their units,
the referencing shown, and a move typed in millimetres checked on the board (a fresh read through
the API)."""
from __future__ import annotations

import sys
import time
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "serve"))

from dashboard import running_dashboard  # noqa: E402
from test_axes import SWITCHES, write_profile  # noqa: E402  (the profile the API tests read)


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    base = tmp_path_factory.mktemp("browser-axes")
    yield from running_dashboard(base, ["--profile", str(write_profile(base))], SWITCHES)


def text(page, element_id):
    return page.find_element(By.ID, element_id).text


def wait_page(page, condition, seconds=15):
    return WebDriverWait(page, seconds, poll_frequency=0.05).until(condition)


def test_axis_cards_show_units_limits_and_referencing(page):
    titles = [h.text for h in page.find_elements(By.CSS_SELECTOR, "#motors .card h2")]
    assert titles == ["focus", "turret", "Motor 2"]
    assert "3200 microsteps per mm" in text(page, "axis-line-0") and "soft limits -1 to 15 mm" in text(page, "axis-line-0")
    assert "reversed" in text(page, "axis-line-1") and "offset 10 deg" in text(page, "axis-line-1")
    assert text(page, "position-1") == "10" and text(page, "position-steps-1") == "step 0"
    card = page.find_element(By.ID, "motor-0")
    assert [u.text for u in card.find_elements(By.CSS_SELECTOR, ".readout .unit")] == ["mm", "mm", "mm/s"]
    assert text(page, "reference-0") == "not referenced"
    assert not page.find_element(By.ID, "reference-2").is_displayed()  # a plain motor has no axis to reference
    assert [u.text for u in page.find_element(By.ID, "motor-2").find_elements(By.CSS_SELECTOR, ".readout .unit")] == [
        "", "", "Hz"]


def test_a_move_typed_in_millimetres_ends_at_its_microstep(page, served, artefacts):
    dash, _ = served
    page.find_element(By.ID, "move-input-0").clear()
    page.find_element(By.ID, "move-input-0").send_keys("12.35")
    page.find_element(By.ID, "move-go-0").click()  # unreferenced: refused, and the log says why
    wait_page(page, lambda p: any("not referenced" in item.text for item in p.find_elements(By.CSS_SELECTOR, "#log li")))
    assert dash.motor(0)["target"] == 0
    page.find_element(By.ID, "zero-0").click()
    wait_page(page, lambda p: text(p, "reference-0") == "referenced")
    page.find_element(By.ID, "move-go-0").click()
    deadline = time.monotonic() + 20
    while dash.motor(0)["position"] != 39520 or dash.motor(0)["velocity_hz"] != 0:
        assert time.monotonic() < deadline, dash.motor(0)
        time.sleep(0.05)
    wait_page(page, lambda p: text(p, "position-0") == "12.35" and text(p, "position-steps-0") == "step 39520")
    assert any("focus → 12.35 mm (step 39520)" in item.text for item in page.find_elements(By.CSS_SELECTOR, "#log li"))
    top = "return Math.max(...window.dashboard.charts[0].data.datasets[0].data.map(p => p.y))"
    wait_page(page, lambda p: p.execute_script(top) == 12.35, 5)  # the chart is in millimetres too
    time.sleep(0.3)  # one chart redraw after the last sample
    page.save_screenshot(str(artefacts / "dashboard-axes.png"))


def test_a_held_jog_at_the_soft_limit_is_refused_once_and_moves_nothing(page, served):
    from selenium.webdriver.common.action_chains import ActionChains

    dash, _ = served
    origin = {"Origin": dash.origin}
    dash.post("/api/zero", {"axis": "turret"}, headers=origin)
    dash.post("/api/move", {"axis": "turret", "value": 30.0}, headers=origin)   # its upper limit: step -2000
    deadline = time.monotonic() + 20
    while dash.motor(1)["position"] != -2000 or dash.motor(1)["velocity_hz"] != 0:
        assert time.monotonic() < deadline, dash.motor(1)
        time.sleep(0.05)
    button = page.find_element(By.ID, "jog-right-1")   # toward higher degrees: the limit it stands at
    ActionChains(page).click_and_hold(button).perform()
    time.sleep(1.0)   # five renewals' worth
    ActionChains(page).release(button).perform()
    time.sleep(0.3)
    refusals = [item.text for item in page.find_elements(By.CSS_SELECTOR, "#log li")
                if "stands at or beyond the soft limit 30 deg" in item.text]
    assert len(refusals) == 1, refusals
    assert (dash.motor(1)["position"], dash.motor(1)["target"]) == (-2000, -2000)
