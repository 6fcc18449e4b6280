"""The device's inputs and peripherals: analog inputs, digital ports, counter,
trigger and the column sensitivities."""

from __future__ import annotations

import ctypes
from functools import cached_property
import operator
from enum import IntEnum
from typing import (
    TYPE_CHECKING, Iterator, List, Sequence, SupportsIndex, Type, Union, overload
)

from .errors import InvalidArgumentError
from .ids import ANALOG_INPUTS, COUNTER, PORT0, PORT1, TRIGGER, CounterConfig, TriggerConfig

if TYPE_CHECKING:
    from .device import Device

COLUMNS = 8


def _number(value: object, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, SupportsIndex):
        raise TypeError(f"{what} must be an integer.")
    number = operator.index(value)
    if not -(1 << 31) <= number < 1 << 31:
        raise InvalidArgumentError(f"{what} must fit into 32 bits.")
    return number


def _member(kind: Type[IntEnum], value: object, message: str) -> int:
    # The library stores any id and then drives the line as nothing in particular.
    number = _number(value, "The configuration")
    if number not in set(kind):
        raise InvalidArgumentError(message)
    return number


class _Peripheral:
    def __init__(self, device: "Device", id: int) -> None:
        self._device = device
        self.id = id

    @cached_property
    def name(self) -> str:
        """The library's name of this input or peripheral ("AI-0", ...)."""
        return self._device._get_text("TarnKelGetPeripheralName", self.id)

    def __repr__(self) -> str:
        return f"<{type(self).__name__} {self.name}>"


class AnalogInput(_Peripheral):
    """One of the four analog inputs."""

    def __init__(self, device: "Device", index: int) -> None:
        super().__init__(device, ANALOG_INPUTS[index])
        self.index = index

    def read(self) -> float:
        """One sample in volts (refused while an acquisition runs)."""
        return self._device._get_float("TarnKelReadAnalogInput", self.id)


class DigitalPort(_Peripheral):
    """A digital port; bit n of every value is line n."""

    def __init__(self, device: "Device", index: int) -> None:
        super().__init__(device, (PORT0, PORT1)[index])
        self.index = index

    @cached_property
    def line_count(self) -> int:
        return self._device._get_int("TarnKelGetDigitalPortIoCount", self.id)

    @cached_property
    def line_names(self) -> List[str]:
        """Names of the lines ("TRG", "IO-0", ...)."""
        get = self._device._get_text
        return [get("TarnKelGetDigitalPortIoName", self.id, n) for n in range(self.line_count)]

    def read(self) -> int:
        """The line levels (0..255)."""
        return self._device._get_int("TarnKelReadDigitalPort", self.id)

    def write(self, value: int) -> None:
        """Sets the output levels."""
        self._device._call("TarnKelWriteDigitalPort", self.id, _number(value, "The value"))

    def set_output_mask(self, mask: int) -> None:
        """Bit n = 1 drives line n as an output."""
        self._device._call(
            "TarnKelSetDigitalPortOutputEnableMask", self.id, _number(mask, "The mask")
        )


class Counter(_Peripheral):
    """The hardware counter. Only one of counter and trigger can be enabled."""

    def __init__(self, device: "Device") -> None:
        super().__init__(device, COUNTER)

    @property
    def config(self) -> CounterConfig:
        """The pulse input it counts."""
        return CounterConfig(self._device._get_int("TarnKelGetCounterConfig", self.id))

    @config.setter
    def config(self, value: CounterConfig) -> None:
        config = _member(CounterConfig, value, "Invalid counter configuration.")
        self._device._call("TarnKelSetCounterConfig", self.id, config)

    @property
    def enabled(self) -> bool:
        return bool(self._device._get_int("TarnKelGetCounterEnable", self.id))

    @enabled.setter
    def enabled(self, value: bool) -> None:
        self._device._call("TarnKelSetCounterEnable", self.id, int(bool(value)))

    def read(self) -> int:
        """The 32-bit count."""
        return int(self._device._get(ctypes.c_int64, "TarnKelReadCounter", self.id))

    def reset(self) -> None:
        self._device._call("TarnKelResetCounter", self.id)


class Trigger(_Peripheral):
    """The trigger line: an output, or the input that starts or times frames."""

    def __init__(self, device: "Device") -> None:
        super().__init__(device, TRIGGER)

    @property
    def config(self) -> TriggerConfig:
        return TriggerConfig(self._device._get_int("TarnKelGetTriggerConfig", self.id))

    @config.setter
    def config(self, value: TriggerConfig) -> None:
        config = _member(TriggerConfig, value, "Invalid trigger configuration.")
        self._device._call("TarnKelSetTriggerConfig", self.id, config)

    @property
    def enabled(self) -> bool:
        return bool(self._device._get_int("TarnKelGetTriggerEnable", self.id))

    @enabled.setter
    def enabled(self, value: bool) -> None:
        self._device._call("TarnKelSetTriggerEnable", self.id, int(bool(value)))


class ColumnSensitivities(Sequence[int]):
    """The sensitivity 0..63 of each sensor column A..H, indexable and assignable.

    Values outside 0..63 are clamped by the library.
    """

    def __init__(self, device: "Device") -> None:
        self._device = device

    def __len__(self) -> int:
        return COLUMNS

    @overload
    def __getitem__(self, column: int) -> int: ...

    @overload
    def __getitem__(self, column: slice) -> List[int]: ...

    def __getitem__(self, column: Union[int, slice]) -> Union[int, List[int]]:
        if isinstance(column, slice):
            return [self[c] for c in range(COLUMNS)[column]]
        return self._device._get_int("TarnKelGetColumnSensitivity", _column(column))

    def __setitem__(self, column: Union[int, slice], value: Union[int, Sequence[int]]) -> None:
        if isinstance(column, slice):
            columns = range(COLUMNS)[column]
            values = list(value)  # type: ignore[arg-type]
            if len(values) != len(columns):
                raise InvalidArgumentError("One sensitivity per column is needed.")
            for c, v in zip(columns, values):
                self[c] = v
            return
        self._device._call(
            "TarnKelSetColumnSensitivity", _column(column), _number(value, "The sensitivity")
        )

    def __iter__(self) -> Iterator[int]:
        return iter(self[:])

    def __repr__(self) -> str:
        return f"ColumnSensitivities({self[:]})"


def _column(column: object) -> int:
    number = _number(column, "The column")
    if not 0 <= number < COLUMNS:
        raise InvalidArgumentError("Column must be in range 0 .. 7")
    return number
