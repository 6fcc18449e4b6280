"""The TarnKEL sensor-array device from Python: devices, frames as NumPy blocks,
and the .kelcal3 calibration file.

    import tarnkel
    with tarnkel.open("net/127.0.0.1:10001") as dev:
        for block in dev.stream(1000, duration=2):
            print(block.first, block.sensors.mean())

Works over the installed C library libtarnkel-1.3 through ctypes; set
TARNKEL_LIBRARY to the library's path to choose another one.
"""

from ._library import api_version, path as library_path
from .calibration import Calibration, Curve, EnableMode
from .device import Device, DeviceInfo, devices, open
from .errors import (
    CalibrationError,
    Category,
    DeviceError,
    InvalidArgumentError,
    LogicError,
    OtherError,
    OutOfRangeError,
    TarnKelError,
)
from .frames import EXTERNAL, SENSOR_DIVISOR, Block, Stream
from .ids import (
    ANALOG_INPUTS,
    COUNTER,
    DEFAULT_INPUTS,
    PORT0,
    PORT1,
    SENSORS,
    TRIGGER,
    CounterConfig,
    TriggerConfig,
)
from .peripherals import AnalogInput, ColumnSensitivities, Counter, DigitalPort, Trigger

__version__ = "1.3.0"

__all__ = [
    "ANALOG_INPUTS", "COUNTER", "DEFAULT_INPUTS", "EXTERNAL", "PORT0", "PORT1",
    "SENSORS", "SENSOR_DIVISOR", "TRIGGER",
    "AnalogInput", "Block", "Calibration", "CalibrationError", "Category",
    "ColumnSensitivities", "Counter", "CounterConfig", "Curve", "Device", "DeviceError",
    "DeviceInfo", "DigitalPort", "EnableMode", "InvalidArgumentError", "LogicError",
    "OtherError", "OutOfRangeError", "Stream", "TarnKelError", "Trigger", "TriggerConfig",
    "api_version", "devices", "library_path", "open", "usb_base_version",
]


def usb_base_version() -> str:
    """The library's USB base version ("1.2")."""
    from ._library import library, text_of

    return text_of(library.TarnKelGetUsbBaseVersion)
