"""The dashboard in a real headless Chromium: what a user sees and does on the page, checked on the
page and on the board itself (a fresh read through the API, not what the page shows)."""
from __future__ import annotations

import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def element(page, element_id):
    return page.find_element(By.ID, element_id)


def text(page, element_id):
    return element(page, element_id).text


def wait_page(page, condition, seconds=15):
    return WebDriverWait(page, seconds, poll_frequency=0.05).until(condition)


def log_lines(page):
    return [item.text for item in page.find_elements(By.CSS_SELECTOR, "#log li")]


def test_the_page_lists_the_board_and_its_motors(page, served):
    assert "serial SIM0001" in text(page, "board-name")
    assert text(page, "board-state") == "connected"
    assert [card.get_attribute("id") for card in page.find_elements(By.CSS_SELECTOR, "#motors .card")] == [
        "motor-0", "motor-1", "motor-2"]
    assert page.title == "Kavrilo dashboard"
    assert not page.get_log("browser") or all(entry["level"] != "SEVERE" for entry in page.get_log("browser"))


def test_holding_a_jog_button_moves_the_motor_and_letting_go_stops_it(page, served):
    dash, _ = served
    button = element(page, "jog-right-0")
    ActionChains(page).click_and_hold(button).perform()
    try:
        first = dash.wait_for(lambda s: s["motors"][0]["velocity_hz"] > 500, 5, "the jog")["motors"][0]
        time.sleep(1.0)  # held longer than the server's lease: the renewals keep it running
        held = dash.motor(0)
        assert held["velocity_hz"] > 500 and held["position"] > first["position"] + 300
    finally:
        ActionChains(page).release(button).perform()
    rest = dash.wait_for(lambda s: s["motors"][0]["velocity_hz"] == 0, 5, "the stop")["motors"][0]
    time.sleep(0.3)
    assert dash.motor(0)["position"] == rest["position"]
    wait_page(page, lambda p: text(p, "velocity-0") == "0")


def test_move_to_reaches_the_target_and_the_bar_ends_at_100(page, served, artefacts):
    dash, _ = served
    field = element(page, "move-input-0")
    field.clear()
    field.send_keys("3000")
    element(page, "move-go-0").click()
    seen = set()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        seen.add(int(element(page, "progress-0").get_attribute("aria-valuenow")))
        if dash.motor(0)["position"] == 3000 and text(page, "position-0") == "3000":
            break
        time.sleep(0.05)
    assert dash.motor(0)["position"] == 3000
    wait_page(page, lambda p: element(p, "progress-0").get_attribute("aria-valuenow") == "100")
    assert page.find_element(By.CSS_SELECTOR, "#progress-0 .percent").text == "100 %"
    assert any(0 < percent < 100 for percent in seen), seen  # it filled as the motor went
    assert any("move: motor 0 → 3000" in line for line in log_lines(page))
    time.sleep(0.3)  # one chart redraw after the last sample
    page.save_screenshot(str(artefacts / "dashboard-after-move.png"))


def test_escape_stops_every_motor(page, served):
    dash, _ = served
    dash.post("/api/move", {"motors": [{"motor": m, "position": 4500} for m in range(3)]},
              headers={"Origin": dash.origin})
    dash.wait_for(lambda s: all(m["velocity_hz"] > 500 for m in s["motors"]), 5, "the moves")
    page.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    rest = dash.wait_for(lambda s: all(m["velocity_hz"] == 0 for m in s["motors"]), 5, "the stop")
    assert all(m["position"] < 4500 for m in rest["motors"]), rest["motors"]


def test_an_out_of_range_vmax_shows_the_range_and_sends_nothing(page, served):
    dash, _ = served
    before = dash.get("/api/params").json()["motors"][0]
    lines = len(log_lines(page))
    field = element(page, "param-vmax")
    field.clear()
    field.send_keys("30000")
    element(page, "param-set-vmax").click()
    message = text(page, "param-message-vmax")
    assert message == f"vmax takes 0 to {before['max_velocity_hz']} Hz at this motor's divisors"
    assert "invalid" in field.get_attribute("class")
    time.sleep(0.5)
    assert len(log_lines(page)) == lines  # no action was taken, so none was logged
    assert dash.get("/api/params").json()["motors"][0]["vmax_hz"] == before["vmax_hz"]
    field.clear()
    field.send_keys("2500")
    element(page, "param-set-vmax").click()
    wait_page(page, lambda p: any("params" in line and "vmax" in line for line in log_lines(p)))
    assert abs(dash.get("/api/params").json()["motors"][0]["vmax_hz"] - 2500) <= 5


def test_i2c_panel_scans_and_reads_in_hex(page, served):
    element(page, "i2c-scan").click()
    wait_page(page, lambda p: "0x50" in text(p, "i2c-found"))
    assert [row.text for row in page.find_elements(By.CSS_SELECTOR, "#i2c-found tr")] == ["0x48 0x90", "0x50 0xA0"]
    element(page, "i2c-bytes").clear()
    element(page, "i2c-bytes").send_keys("0x20 0x12 0x34")
    element(page, "i2c-write").click()
    wait_page(page, lambda p: "3 bytes written" in text(p, "i2c-output"))
    time.sleep(0.01)
    element(page, "i2c-bytes").clear()
    element(page, "i2c-bytes").send_keys("0x20")
    count = element(page, "i2c-count")
    count.clear()
    count.send_keys("2")
    element(page, "i2c-write-read").click()
    wait_page(page, lambda p: text(p, "i2c-output").startswith("0x50: 0x12 0x34"))


def test_the_chart_holds_points(page, served):
    dash, _ = served
    dash.post("/api/move", {"motor": 1, "position": 2000}, headers={"Origin": dash.origin})
    dash.wait_at_rest()
    time.sleep(0.3)
    counts = page.execute_script(
        "return window.dashboard.charts[1].data.datasets.map(d => d.data.length)")
    assert min(counts) > 20, counts
    top = "return Math.max(...window.dashboard.charts[1].data.datasets[0].data.map(p => p.y))"
    assert page.execute_script(top) == 2000
    page.refresh()  # a page opened after the move draws it from the server's history
    wait_page(page, lambda p: p.execute_script("return window.dashboard.present"))
    wait_page(page, lambda p: p.execute_script(top) == 2000, 5)


def test_a_board_that_goes_greys_the_page_and_comes_back(page, served):
    dash, sim = served
    sim.kill()
    wait_page(page, lambda p: "board-gone" in p.find_element(By.TAG_NAME, "body").get_attribute("class"), 10)
    assert text(page, "board-state") == "board gone"
    assert element(page, "controls").get_attribute("disabled") is not None
    assert not element(page, "move-go-0").is_enabled() and not element(page, "jog-left-2").is_enabled()
    assert element(page, "gone-banner").is_displayed()
    sim.start()
    wait_page(page, lambda p: "board-gone" not in p.find_element(By.TAG_NAME, "body").get_attribute("class"), 15)
    assert element(page, "move-go-0").is_enabled()
    assert text(page, "board-state") == "connected"
    assert any("the board is gone" in line for line in log_lines(page))


def test_usable_on_a_phone_sized_screen(page, artefacts):
    page.set_window_size(390, 844)
    time.sleep(0.5)
    overflow = page.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    assert overflow <= 0, overflow
    card = element(page, "motor-0").rect
    assert card["width"] <= 390 and card["x"] >= 0
    assert element(page, "stop-all").is_displayed() and element(page, "jog-right-0").is_displayed()
    page.save_screenshot(str(artefacts / "dashboard-phone.png"))


def test_a_page_out_of_sight_lets_its_stream_go_and_takes_it_again(page):
    """A browser keeps six connections to one server: hidden pages must not hold them."""
    set_hidden = ("Object.defineProperty(document, 'hidden', {value: arguments[0], configurable: true});"
                  "document.dispatchEvent(new Event('visibilitychange'));")
    count = "return window.dashboard.stateEvents"
    page.execute_script(set_hidden, True)
    time.sleep(0.3)
    hidden = page.execute_script(count)
    time.sleep(1.2)  # at rest the server sends 2 updates a second
    assert page.execute_script(count) == hidden
    page.execute_script(set_hidden, False)
    wait_page(page, lambda p: p.execute_script(count) > hidden, 5)
    assert text(page, "board-state") == "connected"


def test_a_server_of_two_boards_shows_each_and_offers_the_other(browser, tmp_path):
    from selenium.webdriver.support.ui import Select

    from dashboard import Dashboard, Simulator, fresh_run_dir

    run_dir = fresh_run_dir(tmp_path)
    sims = [Simulator(run_dir, serial=s, args=["--switches=-5000,5000"]).start() for s in ("SIM0001", "SIM0002")]
    dash = Dashboard(run_dir, ["--board", "SIM0001", "--board", "SIM0002"])
    try:
        browser.set_window_size(1280, 800)
        browser.get(dash.url.replace("board=SIM0001", "board=SIM0002"))
        wait_page(browser, lambda p: "serial SIM0002" in text(p, "board-name"))
        choice = element(browser, "board-choice")
        wait_page(browser, lambda p: choice.is_displayed())
        assert [o.text for o in Select(choice).options] == ["board SIM0001", "board SIM0002"]
        element(browser, "move-input-1").clear()
        element(browser, "move-input-1").send_keys("400")
        element(browser, "move-go-1").click()
        deadline = time.monotonic() + 10
        while dash.get("/api/status?board=SIM0002").json()["motors"][1]["position"] != 400:
            assert time.monotonic() < deadline, "SIM0002 did not move"
            time.sleep(0.05)
        assert dash.get("/api/status?board=SIM0001").json()["motors"][1]["position"] == 0
        Select(choice).select_by_visible_text("board SIM0001")
        wait_page(browser, lambda p: "serial SIM0001" in text(p, "board-name"))
        assert browser.current_url.endswith("/?board=SIM0001")
    finally:
        dash.stop()
        for sim in sims:
            sim.stop()
