"""Ids of inputs, peripherals and configurations, as the C interface numbers them."""

from __future__ import annotations

import enum
import operator
from typing import Dict, Iterable, List, Tuple, Union

from .errors import InvalidArgumentError

# The one device type, as enumeration filter and for opening.
DEVICE_TYPE_TARNKEL = 0x9E2135A0 - (1 << 32)


def _signed(value: int) -> int:
    return value - (1 << 32) if value >= 1 << 31 else value


PORT0 = _signed(0x9E211000)
PORT1 = _signed(0x9E211001)
COUNTER = _signed(0x9E211500)
TRIGGER = _signed(0x9E211600)
ANALOG_INPUTS: Tuple[int, ...] = tuple(_signed(0x9E211100 + n) for n in range(4))
# Sensor n is column n % 8 and row n // 8 of the array.
SENSORS: Tuple[int, ...] = tuple(_signed(0x9E211B00 + n) for n in range(64))
# What the applications record: counter, port 1, the 64 sensors, the 4 analog inputs.
DEFAULT_INPUTS: Tuple[int, ...] = (COUNTER, PORT1) + SENSORS + ANALOG_INPUTS


class TriggerConfig(enum.IntEnum):
    """What the trigger line does: drive an output, or listen to a pulse input."""

    OUTPUT0 = _signed(0x9E211900)
    OUTPUT1 = _signed(0x9E211901)
    INPUT0 = _signed(0x9E211902)
    INPUT1 = _signed(0x9E211903)
    INPUT2 = _signed(0x9E211904)


class CounterConfig(enum.IntEnum):
    """The pulse input the counter counts."""

    INPUT0 = _signed(0x9E211A00)
    INPUT1 = _signed(0x9E211A01)
    INPUT2 = _signed(0x9E211A02)


_GROUPS: Dict[str, Tuple[int, ...]] = {
    "sensors": SENSORS,
    "analog": ANALOG_INPUTS,
    "ports": (PORT0, PORT1),
    "port0": (PORT0,),
    "port1": (PORT1,),
    "counter": (COUNTER,),
    "trigger": (TRIGGER,),
}
_KNOWN = frozenset(_GROUPS["ports"] + (COUNTER, TRIGGER) + ANALOG_INPUTS + SENSORS)

InputSpec = Union[int, str]


def _known_id(item: object) -> int:
    try:
        value = _signed(operator.index(item) & 0xFFFFFFFF)  # type: ignore[arg-type]
    except TypeError:
        value = None
    if value not in _KNOWN:
        raise InvalidArgumentError("Invalid in-port id.")
    return value


def input_ids(inputs: Iterable[InputSpec]) -> List[int]:
    """Input ids of a frame from ids and group names ("sensors", "analog", "ports",
    "port0", "port1", "counter", "trigger"), checked as the library checks them."""
    if isinstance(inputs, (str, int)):
        inputs = [inputs]
    ids: List[int] = []
    for item in inputs:
        if isinstance(item, str):
            if item not in _GROUPS:
                raise InvalidArgumentError("Invalid in-port id.")
            ids += _GROUPS[item]
        else:
            ids.append(_known_id(item))
    if not ids:
        raise InvalidArgumentError("At least one input must be specified.")
    if len(set(ids)) != len(ids):
        raise InvalidArgumentError("Every channel could only be once in the mask.")
    return ids


def frame_words(ids: Iterable[int], has_port1: bool = True) -> int:
    """16-bit words per frame on the wire: the counter takes two."""
    words = 0
    for i in ids:
        if i == PORT1 and not has_port1:
            continue
        words += 2 if i == COUNTER else 1
    return words
