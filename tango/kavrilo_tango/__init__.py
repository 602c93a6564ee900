"""The Kavrilo Tango device server: KavriloBoard and KavriloMotor devices over the kavrilo package."""
from .board_device import KavriloBoard
from .motor_device import KavriloMotor

__all__ = ["KavriloBoard", "KavriloMotor"]
