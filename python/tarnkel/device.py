"""Finding and opening devices, and the Device object."""

from __future__ import annotations

import contextlib
import ctypes
import weakref
from dataclasses import dataclass
from typing import Any, Iterable, List, Optional, Tuple, Type

from ._library import TEXT_SIZE, library
from .errors import DeviceError, InvalidArgumentError, check
from .frames import Block, Stream, read_frame_block
from .ids import DEFAULT_INPUTS, DEVICE_TYPE_TARNKEL, InputSpec, input_ids
from .peripherals import AnalogInput, ColumnSensitivities, Counter, DigitalPort, Trigger


@dataclass(frozen=True)
class DeviceInfo:
    """One USB device of the last scan."""

    identifier: str
    type: int
    firmware: str

    @property
    def address(self) -> str:
        """What open() takes for this device."""
        return f"usb/{self.identifier}"


def devices() -> List[DeviceInfo]:
    """Scans USB and lists the supported devices found."""
    count = ctypes.c_int(0)
    check(library.TarnKelBeginEnumerate(ctypes.byref(count), DEVICE_TYPE_TARNKEL))
    return [_scan_entry(index) for index in range(count.value)]


def _scan_entry(index: int) -> DeviceInfo:
    ident = ctypes.create_string_buffer(TEXT_SIZE)
    version = ctypes.create_string_buffer(TEXT_SIZE)
    kind = ctypes.c_int(0)
    check(library.TarnKelGetIdentifier(index, ident, ctypes.byref(kind), version))
    return DeviceInfo(ident.value.decode(), kind.value, version.value.decode())


def open(address: str) -> "Device":
    """Opens a device: "net/HOST:PORT" (IPv6 as "net/[::1]:PORT"), "usb/-" for the
    one USB device attached, or "usb/IDENTIFIER" for one of devices()."""
    if not isinstance(address, str):
        raise TypeError("The address must be a text such as 'net/127.0.0.1:10001'.")
    bus, _, rest = address.partition("/")
    if bus == "net":
        return _open_network(*_host_and_port(rest))
    if bus == "usb" and rest:
        return _open_usb(rest)
    raise InvalidArgumentError("Unknown bus.")


def _host_and_port(text: str) -> Tuple[str, int]:
    if text.startswith("["):
        host, bracket, port = text[1:].partition("]:")
        parts = [host, port] if bracket else []
    else:
        parts = text.split(":")
    if len(parts) != 2 or not parts[0] or not parts[1].isdigit() or int(parts[1]) > 65535:
        raise InvalidArgumentError("Invalid format for NET device.")
    return parts[0], int(parts[1])


def _open_network(host: str, port: int) -> "Device":
    handle = ctypes.c_int(0)
    version = ctypes.create_string_buffer(TEXT_SIZE)
    check(
        library.TarnKelOpenNetwork(
            host.encode(), port, ctypes.byref(handle), DEVICE_TYPE_TARNKEL, version
        )
    )
    return Device(handle.value, f"{host}:{port}", version.value.decode())


def _open_usb(identifier: str) -> "Device":
    found = devices()
    if identifier == "-":
        if len(found) != 1:
            raise DeviceError(
                f"Can't open device: {len(found)} devices on USB, exactly one is needed."
            )
        info = found[0]
    else:
        matches = [info for info in found if info.identifier == identifier]
        if not matches:
            raise DeviceError("Invalid identifier.")
        info = matches[0]
    handle = ctypes.c_int(0)
    check(library.TarnKelOpen(info.identifier.encode(), ctypes.byref(handle)))
    return Device(handle.value, info.identifier, info.firmware)


class Device:
    """An open device. Use as a context manager, or call close().

    Attributes:
        identifier: "HOST:PORT" on the network, the USB identifier otherwise.
        firmware: the firmware version ("1.4").
        serial: the serial number text ("TarnKEL@KS000001").
        analog_inputs, ports, counter, trigger: its peripherals.
        sensitivities: the column sensitivities, e.g. ``dev.sensitivities[2] = 40``.
    """

    def __init__(self, handle: int, identifier: str, firmware: str) -> None:
        self._handle: Optional[int] = handle
        self._stream: Optional[weakref.ReferenceType[Stream]] = None
        self.identifier = identifier
        self.firmware = firmware
        try:
            self.serial = self._get_text("TarnKelGetSerialNumber")
        except BaseException:
            self.close()
            raise
        self.analog_inputs: Tuple[AnalogInput, ...] = tuple(
            AnalogInput(self, n) for n in range(4)
        )
        self.ports: Tuple[DigitalPort, ...] = (DigitalPort(self, 0), DigitalPort(self, 1))
        self.counter = Counter(self)
        self.trigger = Trigger(self)
        self.sensitivities = ColumnSensitivities(self)

    # ---- life cycle -------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._handle is None

    @property
    def handle(self) -> Optional[int]:
        """The library's handle, None once closed."""
        return self._handle

    def close(self) -> None:
        """Stops a running stream and closes the device; closing twice is harmless."""
        if self._handle is None:
            return
        stream = self._stream() if self._stream else None
        if stream is not None:
            with contextlib.suppress(Exception):
                stream.close()
        library.TarnKelClose(self._handle)
        self._handle = None

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        with contextlib.suppress(Exception):
            self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"firmware {self.firmware}"
        return f"<tarnkel.Device {self.identifier} {state}>"

    # ---- device -----------------------------------------------------------

    @property
    def has_port1(self) -> bool:
        """Firmware x.0 has neither digital port 1 nor the drive voltage."""
        return not self.firmware.endswith(".0")

    def parameter(self, id: int) -> int:
        """Device parameter: 0 analog inputs, 2 sensors, 3 digital ports, 4 counters,
        5 triggers, 6 16-bit words per transfer; -1 when unknown."""
        return self._get_int("TarnKelGetDeviceParameter", id)

    def reset(self) -> None:
        """Returns the device to its defaults and resets all peripherals."""
        self._call("TarnKelResetDevice")

    def reset_peripherals(self, mask: int) -> None:
        """Bits: 0 acquisition, 1 input mask, 2 digital ports, 3 counter, 4 trigger,
        5 drive voltage."""
        self._call("TarnKelResetPeripherals", int(mask))

    @property
    def temperature(self) -> float:
        return self._get_float("TarnKelGetTemperature")

    @property
    def drive_voltage(self) -> float:
        """Drive voltage as a fraction 0.0..1.0 of full scale (clamped by the library)."""
        return self._get_float("TarnKelGetDriveVoltage")

    @drive_voltage.setter
    def drive_voltage(self, value: float) -> None:
        self._call("TarnKelSetDriveVoltage", float(value))

    # ---- frames -----------------------------------------------------------

    def stream(
        self,
        rate: float,
        inputs: Iterable[InputSpec] = DEFAULT_INPUTS,
        *,
        frames: Optional[int] = None,
        duration: Optional[float] = None,
        block: Optional[int] = None,
    ) -> Stream:
        """Starts an acquisition at `rate` frames/s (tarnkel.EXTERNAL: one frame per
        trigger pulse) and returns its Stream, an iterator of Blocks.

        inputs: ids and group names ("sensors", "analog", "ports", "port0", "port1",
        "counter", "trigger"); by default counter, port 1, sensors and analog inputs.
        frames or duration ends the stream; without them it runs until closed.
        block: frames per Block (default: a tenth of a second's worth).
        """
        return Stream(self, rate, inputs, frames=frames, duration=duration, block=block)

    def read(
        self, n: int, rate: float = 1000.0, inputs: Iterable[InputSpec] = DEFAULT_INPUTS
    ) -> Block:
        """Acquires exactly n frames at `rate` frames/s and returns them as one Block."""
        with Stream(self, rate, inputs, frames=n, block=n) as stream:
            blocks = list(stream)
        return blocks[0] if len(blocks) == 1 else Block.concatenate(blocks)

    def read_frame(self, inputs: Iterable[InputSpec] = DEFAULT_INPUTS) -> Block:
        """One frame on demand, without an acquisition."""
        self._setup_input_frame(input_ids(inputs))
        return read_frame_block(self._handle_for_call())

    # ---- calls into the library -------------------------------------------

    def _handle_for_call(self) -> int:
        if self._handle is None:
            raise InvalidArgumentError("Invalid handle for object.")
        return self._handle

    def _call(self, name: str, *args: Any) -> None:
        check(getattr(library, name)(self._handle_for_call(), *args))

    def _get(self, ctype: Type[Any], name: str, *args: Any) -> Any:
        value = ctype()
        self._call(name, *args, ctypes.byref(value))
        return value.value

    def _get_int(self, name: str, *args: Any) -> int:
        return int(self._get(ctypes.c_int, name, *args))

    def _get_float(self, name: str, *args: Any) -> float:
        return float(self._get(ctypes.c_float, name, *args))

    def _get_text(self, name: str, *args: Any) -> str:
        buffer = ctypes.create_string_buffer(TEXT_SIZE)
        self._call(name, *args, buffer)
        return buffer.value.decode("utf-8", errors="replace")

    def _setup_input_frame(self, ids: List[int]) -> None:
        array = (ctypes.c_int * len(ids))(*ids)
        self._call("TarnKelSetupInputFrame", array, len(ids))

    def _start(self, rate: float) -> float:
        corrected = ctypes.c_float(0.0)
        self._call("TarnKelStartDataAcquisition", 0, rate, -1, ctypes.byref(corrected))
        return corrected.value

    def _stream_started(self, stream: Stream) -> None:
        self._stream = weakref.ref(stream)

    def _stream_stopped(self, stream: Stream) -> None:
        if self._stream is not None and self._stream() is stream:
            self._stream = None
        if self._handle is not None:
            self._call("TarnKelStopDataAcquisition")
