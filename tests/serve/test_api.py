"""The dashboard's JSON API and live stream against kavrilo-sim: every action, every error status,
and who may ask at all (token, Host, Origin, bounded requests)."""
from __future__ import annotations

import json
import socket
import subprocess
import threading
import time

import pytest

from dashboard import TOKEN, TOOL, read_events, running_dashboard

ERROR_KEYS = ["error", "code", "name", "exit_code"]


def near(velocity, wanted, slack=30):
    """Velocities come back through the divisors' conversion: within a few Hz of what was asked."""
    return abs(velocity - wanted) <= slack


def post(dash, path, body=None, **kwargs):
    """A POST as the page sends it: its own origin."""
    headers = {"Origin": dash.origin, **kwargs.pop("headers", {})}
    return dash.post(path, body, headers=headers, **kwargs)


def assert_error(reply, status):
    assert reply.status == status, reply.body
    body = reply.json()
    assert list(body) == ERROR_KEYS, body
    assert TOKEN not in reply.body.decode()
    return body


# --- Who may ask. ---------------------------------------------------------------------------------

# clang-format off
AUTH_CASES = [
    # method, path,           token,           extra headers,                                  status
    ("GET",  "/api/status",   None,            {},                                              401),
    ("GET",  "/api/status",   "wrong-token-0", {},                                              401),
    ("GET",  "/api/status",   TOKEN[:-1],      {},                                              401),
    ("GET",  "/api/status",   TOKEN + "x",     {},                                              401),
    ("GET",  "/api/events",   None,            {},                                              401),
    ("GET",  "/",             None,            {},                                              401),
    ("GET",  "/app.js",       None,            {},                                              401),
    ("POST", "/api/stop",     None,            {},                                              401),
    ("GET",  "/api/status",   None,            {"Cookie": "other=1; kavrilo_token_PORT=" + TOKEN}, 200),
    ("GET",  "/api/status",   None,            {"Cookie": "kavrilo_token_1=" + TOKEN},          401),
    ("GET",  "/api/status",   TOKEN,           {},                                              200),
    ("GET",  "/",             TOKEN,           {},                                              200),
]
# clang-format on


@pytest.mark.parametrize("method,path,token,headers,status", AUTH_CASES)
def test_every_request_needs_the_token(dash, method, path, token, headers, status):
    headers = {k: v.replace("PORT", str(dash.port)) for k, v in headers.items()}
    reply = dash.request(method, path, body={} if method == "POST" else None, token=token, headers=headers)
    assert reply.status == status, reply.body
    if status == 401:
        assert reply.headers.get("www-authenticate") == "Bearer"
        if path.startswith("/api"):
            assert_error(reply, 401)


def test_a_refused_token_changes_nothing(dash):
    before = dash.motor(0)["target"]
    assert_error(dash.post("/api/move", {"motor": 0, "position": before + 500}, token="nope-nope-nope"), 401)
    assert dash.motor(0)["target"] == before


def test_the_address_with_the_token_sets_the_cookie_and_drops_the_token(dash):
    reply = dash.get("/?token=" + TOKEN, token=None)
    assert reply.status == 303
    assert reply.headers["location"] == "/"
    cookie = reply.headers["set-cookie"]
    assert cookie.startswith(f"kavrilo_token_{dash.port}={TOKEN};")
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    assert_error(dash.get("/?token=" + TOKEN[:-1] + "0", token=None), 401)


# clang-format off
HOST_CASES = [
    ("evil.example:PORT",   403),  # a DNS rebinding page names its own host
    ("evil.example",        403),
    ("127.0.0.1:1",         403),  # another port is another origin
    ("",                    403),
    ("127.0.0.1:PORT",      200),
    ("localhost:PORT",      200),
    ("127.0.0.2:PORT",      200),  # any address literal: no name to rebind
    ("[::1]:PORT",          200),
]
# clang-format on


@pytest.mark.parametrize("host,status", HOST_CASES)
def test_the_host_must_be_the_servers_own(dash, host, status):
    reply = dash.get("/api/status", headers={"Host": host.replace("PORT", str(dash.port))})
    assert reply.status == status, reply.body
    if status == 403:
        assert "Host" in assert_error(reply, 403)["error"]


def test_allow_host_admits_a_name(tmp_path):
    for dash, _ in running_dashboard(tmp_path, ["--allow-host", "lab-pc.example"]):
        assert dash.get("/api/status", headers={"Host": f"lab-pc.example:{dash.port}"}).status == 200
        assert dash.get("/api/status", headers={"Host": f"other.example:{dash.port}"}).status == 403


# clang-format off
ORIGIN_CASES = [
    # Origin,                       Sec-Fetch-Site,  status
    ("http://evil.example",         None,            403),
    ("http://127.0.0.1:1",          None,            403),
    ("null",                        None,            403),
    ("ORIGIN",                      "cross-site",    403),
    ("ORIGIN",                      "same-site",     403),
    ("ORIGIN",                      "same-origin",   200),
    ("ORIGIN",                      None,            200),
    (None,                          None,            200),  # curl or a script: no browser, no CSRF
]
# clang-format on


@pytest.mark.parametrize("origin,site,status", ORIGIN_CASES)
def test_a_change_must_come_from_the_page(dash, origin, site, status):
    before = dash.motor(2)["target"]
    headers = {"Origin": origin.replace("ORIGIN", dash.origin) if origin else None, "Sec-Fetch-Site": site}
    reply = dash.post("/api/move", {"motor": 2, "position": before + 100}, headers=headers)
    assert reply.status == status, reply.body
    if status == 403:
        assert_error(reply, 403)
        assert dash.motor(2)["target"] == before


def test_no_cross_origin_sharing(dash):
    replies = [
        dash.get("/api/status", headers={"Origin": "http://evil.example"}),
        dash.request("OPTIONS", "/api/move", headers={"Origin": "http://evil.example",
                                                      "Access-Control-Request-Method": "POST"}),
    ]
    for reply in replies:
        assert not any(k.startswith("access-control-") for k in reply.headers), reply.headers
    assert replies[1].status >= 400


def test_bounded_bodies_and_headers(dash):
    before = dash.motor(0)["target"]
    huge = b'{"motor": 0, "position": 1, "pad": "' + b"x" * (2 * 1024 * 1024) + b'"}'
    reply = dash.request("POST", "/api/move", raw=huge, headers={"Origin": dash.origin})
    assert reply.status == 413
    many = {f"X-Filler-{i}": "1" for i in range(100)}
    assert dash.get("/api/status", headers=many).status == 431
    assert dash.motor(0)["target"] == before


def test_a_stalled_viewer_holds_up_nobody(dash):
    """A stream opened and never read, and a request trickled in byte by byte: the poll goes on
    and the other viewers get their updates."""
    stalled = socket.create_connection(("127.0.0.1", dash.port))
    stalled.sendall(f"GET /api/events HTTP/1.1\r\nHost: {dash.host}\r\nAuthorization: Bearer {TOKEN}\r\n\r\n".encode())
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    trickle = socket.create_connection(("127.0.0.1", dash.port))
    trickle.sendall(b"GET /api/status HTTP/1.1\r\nHo")
    try:
        post(dash, "/api/jog", {"motor": 1, "velocity_hz": 2000})
        events = read_events(dash.port, 3.0)
        polls = [data["poll"] for name, data in events if name == "state" and data.get("present")]
        assert len(polls) >= 50, len(polls)  # 50 Hz while a motor moves
        assert polls == sorted(polls)
        assert dash.get("/api/status").status == 200
    finally:
        stalled.close()
        trickle.close()


# --- Bad input. -----------------------------------------------------------------------------------

# clang-format off
BAD_INPUT = [
    # path,                  raw body,                                        status, words in the error
    ("/api/move",            b'{"motor": 0, "position": ',                    400, "not JSON"),
    ("/api/move",            b'[0, 100]',                                     400, "JSON object"),
    ("/api/move",            b'{"motor": 0}',                                 400, "'position' is missing"),
    ("/api/move",            b'{"motor": 3, "position": 1}',                  400, "'motor' takes 0 to 2"),
    ("/api/move",            b'{"motor": "0", "position": 1}',                400, "whole number"),
    ("/api/move",            b'{"motor": 0, "position": 1.5}',                400, "whole number"),
    ("/api/move",            b'{"motor": 0, "position": 8388608}',            400, "8388607"),
    ("/api/move",            b'{"motor": 0, "position": 1, "speed": 2}',      400, "unknown field 'speed'"),
    ("/api/move",            b'{"motors": [{"motor": 1, "position": 1}, {"motor": 1, "position": 2}]}', 400, "named twice"),
    ("/api/move",            b'{"motor": 0, "position": 1, "relative": 1}',   400, "true or false"),
    ("/api/jog",             b'{"motor": 0, "velocity_hz": 40000}',           400, "32767"),
    ("/api/jog",             b'{"motor": 0, "velocity_hz": 30000}',           400, "at most"),
    ("/api/home",            b'{"motor": 0, "direction": "up"}',              400, "\"left\" or \"right\""),
    ("/api/params",          b'{"motor": 0, "name": "vmax", "value": 40000}', 400, "0 to 32767"),
    ("/api/params",          b'{"motor": 0, "name": "vmax", "value": 30000}', 400, "at most"),
    ("/api/params",          b'{"motor": 0, "name": "colour", "value": 1}',   400, "unknown parameter"),
    ("/api/params",          b'{"motor": 0, "name": "microsteps", "value": 3}', 400, "microsteps takes"),
    ("/api/i2c/write",       b'{"address": 80, "bytes": [256]}',              400, "0 to 255"),
    ("/api/i2c/write",       b'{"address": 128, "bytes": [1]}',               400, "'address' takes 0 to 127"),
    ("/api/i2c/read",        b'{"address": 80, "count": 0}',                  400, "1 to 1024"),
    ("/api/nothing",         b'{}',                                           404, "no such API path"),
]
# clang-format on


@pytest.mark.parametrize("path,raw,status,words", BAD_INPUT)
def test_bad_input_is_refused_and_changes_nothing(dash, path, raw, status, words):
    before = dash.status()["motors"]
    reply = dash.request("POST", path, raw=raw, headers={"Origin": dash.origin})
    body = assert_error(reply, status)
    assert words in body["error"], body
    assert body["exit_code"] == 2
    assert [m["target"] for m in dash.status()["motors"]] == [m["target"] for m in before]


def test_a_method_the_path_does_not_take(dash):
    assert_error(dash.get("/api/move"), 405)
    assert_error(post(dash, "/api/status"), 405)


# --- The actions. ---------------------------------------------------------------------------------


def test_boards_lists_the_open_board_as_list_does(dash):
    boards = dash.get("/api/boards").json()["boards"]
    listed = subprocess.run([str(TOOL), "list", "--json"], capture_output=True, text=True,
                            env={"KAVRILO_SIM_DIR": str(dash.run_dir)}, timeout=30)
    assert listed.returncode == 0, listed.stderr
    cli = json.loads(listed.stdout)["boards"]
    assert [{k: v for k, v in b.items() if k != "open"} for b in boards] == cli
    assert [b["open"] for b in boards] == [True]


def test_status_carries_every_motor(dash):
    status = dash.status()
    assert status["present"] is True
    assert status["board"]["serial"] == "SIM0001"
    keys = ["motor", "position", "target", "velocity_hz", "left_switch", "right_switch", "referenced", "mode",
            "mode_name",
            "homing_state", "homing", "moving", "move_start", "jog_held", "vmax_hz", "amax_hz_per_s",
            "max_velocity_hz", "max_acceleration_hz_per_s"]
    assert [list(m) for m in status["motors"]] == [keys] * 3
    assert [m["motor"] for m in status["motors"]] == [0, 1, 2]


def test_move_absolute_then_relative_on_two_motors(dash):
    start = dash.status()["motors"]
    reply = post(dash, "/api/move", {"motor": 0, "position": 1200})
    assert reply.status == 200, reply.body
    body = reply.json()
    assert body["action"] == "move" and body["relative"] is False
    assert body["motors"][0]["target"] == 1200 and body["motors"][0]["start"] == start[0]["position"]
    dash.wait_for(lambda s: s["motors"][0]["position"] == 1200 and not s["motors"][0]["moving"])
    reply = post(dash, "/api/move", {"motors": [{"motor": 0, "position": -200}, {"motor": 1, "position": 300}],
                                     "relative": True})
    assert [m["target"] for m in reply.json()["motors"]] == [1000, start[1]["position"] + 300]
    status = dash.wait_at_rest()
    assert status["motors"][0]["position"] == 1000
    assert status["motors"][1]["position"] == start[1]["position"] + 300


def test_stop_brakes_a_move_short_of_its_target(dash):
    here = dash.motor(2)["position"]
    post(dash, "/api/move", {"motor": 2, "position": here + 4000})
    dash.wait_for(lambda s: abs(s["motors"][2]["velocity_hz"]) > 500)
    reply = post(dash, "/api/stop")
    assert reply.status == 200
    body = reply.json()
    assert body["action"] == "stop" and [m["motor"] for m in body["motors"]] == [0, 1, 2]
    rest = dash.wait_at_rest()["motors"][2]
    assert here < rest["position"] < here + 4000
    assert rest["position"] == rest["target"]


def test_a_jog_runs_until_stopped_and_is_back_in_ramp_mode(dash):
    reply = post(dash, "/api/jog", {"motor": 1, "velocity_hz": -1500})
    assert reply.json() == {"action": "jog", "motor": 1, "velocity_hz": -1500, "running": True}
    dash.wait_for(lambda s: near(s["motors"][1]["velocity_hz"], -1500) and s["motors"][1]["mode_name"] == "velocity")
    time.sleep(0.6)
    assert near(dash.motor(1)["velocity_hz"], -1500)  # no lease: it runs on
    assert post(dash, "/api/stop", {"motor": 1}).json()["motors"][0]["motor"] == 1
    rest = dash.wait_for(lambda s: s["motors"][1]["mode_name"] == "ramp" and not s["motors"][1]["moving"])
    assert rest["motors"][1]["position"] == rest["motors"][1]["target"]


def test_a_held_jog_that_is_not_renewed_is_braked(dash):
    post(dash, "/api/jog", {"motor": 0, "velocity_hz": 1000, "hold_ms": 300})
    assert dash.motor(0)["jog_held"] is True
    moving = dash.wait_for(lambda s: near(s["motors"][0]["velocity_hz"], 1000))
    rest = dash.wait_for(lambda s: s["motors"][0]["mode_name"] == "ramp" and not s["motors"][0]["moving"], 5)
    assert rest["motors"][0]["position"] > moving["motors"][0]["position"]


def test_home_runs_and_a_move_meanwhile_is_refused(dash):
    reply = post(dash, "/api/home", {"motor": 1, "velocity_hz": 3000})
    assert reply.json() == {"action": "home", "motor": 1, "running": True}
    dash.wait_for(lambda s: s["motors"][1]["homing"] == "searching")
    body = assert_error(post(dash, "/api/move", {"motor": 1, "position": 10}), 409)
    assert body["name"] == "ERR_HOMING_IN_PROCESS" and body["exit_code"] == 1
    assert_error(post(dash, "/api/jog", {"motor": 1, "velocity_hz": 10}), 409)
    homed = dash.wait_for(lambda s: s["motors"][1]["homing"] == "homed" and not s["motors"][1]["moving"], 20)
    assert homed["motors"][1]["left_switch"] or homed["motors"][1]["position"] < 0  # it braked past the switch


def test_zero_and_set_position_and_refused_while_moving(dash):
    assert post(dash, "/api/set-position", {"motor": 2, "position": 777}).json() == {
        "action": "set_position", "motor": 2, "position": 777}
    assert dash.motor(2)["position"] == 777
    assert post(dash, "/api/zero", {"motor": 2}).json()["position"] == 0
    post(dash, "/api/jog", {"motor": 2, "velocity_hz": 800})
    dash.wait_for(lambda s: s["motors"][2]["velocity_hz"] != 0)
    body = assert_error(post(dash, "/api/zero", {"motor": 2}), 409)
    assert "is moving" in body["error"]


def test_parameters_read_and_set_within_their_ranges(dash):
    params = dash.get("/api/params").json()
    names = [f["name"] for f in params["fields"]]
    assert names[:3] == ["vmin", "vmax", "amax"] and "microsteps" in names and "current_rest" in names
    vmax = next(f for f in params["fields"] if f["name"] == "vmax")
    assert (vmax["unit"], vmax["key"], vmax["min"], vmax["max"]) == ("Hz", "vmax_hz", 0, 32767)
    motor = params["motors"][0]
    assert motor["max_velocity_hz"] > 0 and "vmax_hz" in motor and "current_rest" in motor

    reply = post(dash, "/api/params", {"motor": 0, "name": "vmax", "value": 3000}).json()
    assert list(reply) == ["action", "motor", "name", "vmax_hz"] and near(reply["vmax_hz"], 3000, 5)
    assert dash.wait_for(lambda s: s["motors"][0]["vmax_hz"] == reply["vmax_hz"])
    assert post(dash, "/api/params", {"motor": 1, "name": "current_rest", "value": 3}).json()["current_rest"] == 3
    assert dash.get("/api/params").json()["motors"][1]["current_rest"] == 3
    assert post(dash, "/api/params", {"motor": 0, "name": "microsteps", "value": 16}).status == 200


def test_eeprom_save_load_defaults(dash):
    saved = post(dash, "/api/params", {"motor": 2, "name": "amax", "value": 4000}).json()["amax_hz_per_s"]
    assert post(dash, "/api/eeprom/save").json() == {"action": "eeprom_save"}
    post(dash, "/api/params", {"motor": 2, "name": "amax", "value": 1000})
    assert post(dash, "/api/eeprom/load").json() == {"action": "eeprom_load"}
    assert dash.get("/api/params").json()["motors"][2]["amax_hz_per_s"] == saved
    assert post(dash, "/api/eeprom/defaults").json() == {"action": "eeprom_defaults"}


def test_i2c_scan_write_read(dash):
    assert post(dash, "/api/i2c/scan").json() == {"addresses": [0x48, 0x50]}
    written = post(dash, "/api/i2c/write", {"address": 0x50, "bytes": [0x10, 0x4B, 0x61, 0x76]}).json()
    assert (written["action"], written["address"], written["count"]) == ("i2c_write", 0x50, 4)
    time.sleep(0.01)  # the 24C02's write cycle
    read = post(dash, "/api/i2c/write-read", {"address": 0x50, "bytes": [0x10], "count": 3}).json()
    assert read["address"] == 0x50 and read["bytes"] == [0x4B, 0x61, 0x76]
    assert list(read) == ["address", "bytes", "status", "status_text"]
    assert len(post(dash, "/api/i2c/read", {"address": 0x50, "count": 5}).json()["bytes"]) == 5
    body = assert_error(post(dash, "/api/i2c/read", {"address": 0x10, "count": 1}), 409)
    assert body["name"] == "ERR_RDI2C_FAILED"


def test_history_holds_the_last_reads_for_a_late_chart(dash):
    post(dash, "/api/move", {"motor": 1, "position": 900})
    dash.wait_for(lambda s: s["motors"][1]["position"] == 900 and not s["motors"][1]["moving"])
    history = dash.get("/api/history").json()
    times = history["t_ms"]
    assert times == sorted(times) and times[-1] - times[0] <= 30000
    assert [m["motor"] for m in history["motors"]] == [0, 1, 2]
    motor = history["motors"][1]
    assert len(motor["position"]) == len(motor["target"]) == len(motor["velocity_hz"]) == len(times)
    assert motor["target"][-1] == motor["position"][-1] == 900 and max(motor["velocity_hz"]) > 0


def test_the_stream_carries_states_boards_and_actions(dash):
    def act():
        time.sleep(0.5)
        post(dash, "/api/move", {"motor": 0, "position": dash.motor(0)["position"] + 50})

    actor = threading.Thread(target=act)
    actor.start()
    events = read_events(dash.port, 1.5)
    actor.join()
    names = [name for name, _ in events]
    assert names[:2] == ["board", "state"]
    assert events[0][1]["present"] is True and events[0][1]["board"]["serial"] == "SIM0001"
    actions = [data for name, data in events if name == "action"]
    assert actions and actions[0]["path"] == "/api/move" and actions[0]["result"]["action"] == "move"
    refused = assert_error(dash.get("/api/events", token=None), 401)
    assert refused["exit_code"] == 2


# --- The board and the server going away. -----------------------------------------------------------


def test_a_board_that_goes_is_503_and_comes_back_by_itself(own_dashboard):
    dash, sim = own_dashboard
    sim.kill()
    gone = dash.wait_for(lambda s: s.get("status") == 503, 10, "the board's removal")
    assert gone["status"] == 503
    body = assert_error(post(dash, "/api/move", {"motor": 0, "position": 10}), 503)
    assert body["exit_code"] == 3
    assert post(dash, "/api/stop").status == 503
    assert dash.get("/api/boards").json() == {"boards": []}
    sim.start()
    back = dash.wait_for(lambda s: s.get("present") is True, 10, "the board's return")
    assert back["board"]["serial"] == "SIM0001"
    assert post(dash, "/api/move", {"motor": 0, "position": 10}).status == 200


def test_sigterm_brakes_every_motor_and_never_shows_the_token(own_dashboard):
    dash, sim = own_dashboard
    post(dash, "/api/jog", {"motor": 0, "velocity_hz": 2000})
    post(dash, "/api/move", {"motor": 1, "position": 40000})
    dash.wait_for(lambda s: near(s["motors"][0]["velocity_hz"], 2000) and s["motors"][1]["velocity_hz"] > 1000)
    dash.get("/api/status", token="a-wrong-token-123")
    code, out, err = dash.stop()
    assert code == 143, err
    assert out.count(TOKEN) == 1  # the address to open, once
    assert TOKEN not in err
    def motors():
        read = subprocess.run([str(TOOL), "status", "--json"], capture_output=True, text=True, timeout=30,
                              env={"KAVRILO_SIM_DIR": str(dash.run_dir)})
        assert read.returncode == 0, read.stderr  # the server let the board go
        return json.loads(read.stdout)["motors"]

    deadline = time.monotonic() + 10
    rest = motors()
    while any(m["velocity_hz"] for m in rest) and time.monotonic() < deadline:
        rest = motors()
    assert [m["velocity_hz"] for m in rest] == [0, 0, 0]
    time.sleep(0.3)
    assert [m["position"] for m in motors()] == [m["position"] for m in rest]  # braked, not jogging
    assert rest[1]["position"] < 40000


def test_a_second_server_is_refused_the_board(served, tmp_path):
    dash, _ = served
    second = subprocess.run([str(TOOL), "serve", "--listen", "127.0.0.1:0"], capture_output=True, text=True,
                            timeout=30, env={"KAVRILO_SIM_DIR": str(dash.run_dir)})
    assert second.returncode == 4  # the tool's exit code for a board in use
    assert "in use by process" in second.stderr


# clang-format off
BAD_OPTIONS = [
    (["--listen", "127.0.0.1"],        "--listen takes ADDRESS:PORT"),
    (["--listen", "127.0.0.1:http"],   "--listen takes ADDRESS:PORT"),
    (["--listen", "127.0.0.1:65536"],  "--listen takes ADDRESS:PORT"),
    (["--listen", "::1:8765"],         "--listen takes ADDRESS:PORT"),
    (["--listen", "[::1:8765"],        "--listen takes ADDRESS:PORT"),
    (["--token-file", "/nonexistent"], "cannot be read"),
    (["--token-file", "SHORT"],        "shorter than 16 characters"),
]
# clang-format on


@pytest.mark.parametrize("options,words", BAD_OPTIONS)
def test_bad_options_are_refused_before_the_board_is_taken(tmp_path, options, words):
    (tmp_path / "short").write_text("abc\n")
    options = [str(tmp_path / "short") if o == "SHORT" else o for o in options]
    refused = subprocess.run([str(TOOL), "serve", *options], capture_output=True, text=True, timeout=30,
                             env={"KAVRILO_SIM_DIR": str(tmp_path)})
    assert refused.returncode == 2, refused.stderr
    assert words in refused.stderr


def test_several_boards_each_at_its_own_address(tmp_path):
    from dashboard import Dashboard, Simulator, fresh_run_dir

    run_dir = fresh_run_dir(tmp_path)
    sims = [Simulator(run_dir, serial=s, args=["--switches=-5000,5000"]).start() for s in ("SIM0001", "SIM0002")]
    dash = Dashboard(run_dir, ["--board", "SIM0001", "--board", "SIM0002"])
    try:
        boards = dash.get("/api/boards").json()["boards"]
        assert sorted((b["serial"], b["open"]) for b in boards) == [("SIM0001", True), ("SIM0002", True)]
        assert dash.get("/api/status?board=SIM0002").json()["board"]["serial"] == "SIM0002"
        assert dash.get("/api/status").json()["board"]["serial"] == "SIM0001"  # the first
        assert post(dash, "/api/move?board=SIM0002", {"motor": 0, "position": 700}).status == 200
        deadline = time.monotonic() + 10
        while dash.get("/api/status?board=SIM0002").json()["motors"][0]["position"] != 700:
            assert time.monotonic() < deadline, "SIM0002 did not move"
            time.sleep(0.05)
        assert dash.get("/api/status?board=SIM0001").json()["motors"][0]["position"] == 0
        assert_error(dash.get("/api/status?board=SIM0009"), 404)
        reply = dash.get("/?token=" + TOKEN + "&board=SIM0002", token=None)
        assert reply.status == 303 and reply.headers["location"] == "/?board=SIM0002"
    finally:
        code, out, err = dash.stop()
        for sim in sims:
            sim.stop()
    assert code == 143, err
    assert f"?token={TOKEN}&board=SIM0001" in out and f"?token={TOKEN}&board=SIM0002" in out
