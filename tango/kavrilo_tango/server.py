"""KavriloServer: serves the KavriloBoard and KavriloMotor devices of one board."""
from __future__ import annotations

import sys
from typing import List, Optional

from tango.server import run

from .board_device import KavriloBoard
from .link import close_links
from .motor_device import KavriloMotor


def main(args: Optional[List[str]] = None) -> None:
    try:
        run((KavriloBoard, KavriloMotor), args=args or sys.argv)
    finally:
        close_links()
