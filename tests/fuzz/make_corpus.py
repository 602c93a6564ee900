#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (corpus/<target>/): well-formed inputs in each target's
input layout, so that a short run starts inside the decoding rather than at the framing's first
check. Run it again after changing a layout; the files it writes are kept in the tree."""
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPORT = 65        # report ID 0, last-chunk flag, payload length, 16-bit offset, 60 payload bytes
CHUNK = 60


def reports(message: bytes) -> list:
    """The 65-byte reports that carry `message`, as the library and the board frame it."""
    out = []
    offsets = range(0, max(len(message), 1), CHUNK)
    for offset in offsets:
        part = message[offset:offset + CHUNK]
        last = 1 if offset + CHUNK >= len(message) else 0
        head = bytes([0, last, len(part), offset & 0xFF, offset >> 8])
        out.append((head + part).ljust(REPORT, b"\0"))
    return out


# Requests of the board's commands: code, then its bytes.
REQUESTS = {
    "positions": bytes([0x6C]),
    "write_register": bytes([0x77, 0x00, 0x20, 0x00, 0x10]),
    "three_targets": bytes([0x80]) + bytes(range(10)),
    "go_home": bytes([0x68, 0x20, 0x00, 0x10, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00]),
    "homing_state": bytes([0x6A]),
    "adc": bytes([0x56]),
    "i2c_scan": bytes([0x53]),
    "i2c_write_long": bytes([0x57, 0xA0, 100, 0]) + bytes(range(100)),
    "i2c_read": bytes([0x52, 0xA1, 16, 0]),
    "scl_counts": bytes([0x44]),
    "unknown_code": bytes([0x01, 0x02]),
}


def sim_request_seed(message: bytes, session: int) -> bytes:
    """sim_request_fuzz's layout: per packet a byte (length | session << 7), then the packet."""
    return b"".join(bytes([len(r) | session << 7]) + r for r in reports(message))


def reassembly_seed(message: bytes) -> bytes:
    """reassembly_fuzz's layout: the input report length, then per report its length and bytes."""
    return bytes([REPORT]) + b"".join(bytes([len(r)]) + r for r in reports(message))


def main() -> None:
    for target in ("sim_request_fuzz", "reassembly_fuzz"):
        (HERE / "corpus" / target).mkdir(parents=True, exist_ok=True)
    for name, request in REQUESTS.items():
        (HERE / "corpus" / "sim_request_fuzz" / name).write_bytes(sim_request_seed(request, 0))
    both = sim_request_seed(REQUESTS["positions"], 0) + sim_request_seed(REQUESTS["adc"], 1)
    (HERE / "corpus" / "sim_request_fuzz" / "two_sessions").write_bytes(both)
    replies = {
        "short_reply": bytes([0x6C]) + bytes(18),
        "two_reports": bytes([0x52, 0xA1, 0, 0, 100, 0]) + bytes(range(100)),
        "empty_reply": b"",
        "device_error": bytes([0xFF, 0xFC]),
    }
    for name, reply in replies.items():
        (HERE / "corpus" / "reassembly_fuzz" / name).write_bytes(reassembly_seed(reply))
    # Reports the reassembly must drop: read shorter than the input report, a payload length past
    # the report, a chunk past the longest message.
    report = reports(bytes([0x6C]) + bytes(18))[0]
    dropped = {
        "short_read": bytes([REPORT, 40]) + report[:40],
        "payload_past_report": bytes([REPORT, REPORT]) + report[:2] + bytes([61]) + report[3:],
        "offset_past_message": bytes([REPORT, REPORT]) + report[:3] + bytes([0xFF, 0xFF]) + report[5:],
        "no_report": bytes([REPORT]),
        "empty_reads": bytes([REPORT, 0, 0]),
        "reports_shorter_than_a_header": bytes([3, 3, 0, 1, 0]),
    }
    for name, seed in dropped.items():
        (HERE / "corpus" / "reassembly_fuzz" / name).write_bytes(seed)


if __name__ == "__main__":
    main()
