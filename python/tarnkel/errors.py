"""Exceptions: one class per status category of the library, under TarnKelError."""

from __future__ import annotations

import ctypes
import enum
from typing import Dict, Optional, Type

from ._library import library


class Category(enum.IntEnum):
    """The top byte of a failed call's status, as the library sets it."""

    INVALID_ARGUMENT = 0x80000000
    OUT_OF_RANGE = 0x40000000
    LOGIC_ERROR = 0x20000000
    RUNTIME_ERROR = 0x10000000
    OTHER = 0x00000000


class TarnKelError(Exception):
    """A failure reported by the library, or refused by this package before the call.

    Attributes:
        message: the library's text (or this package's, worded like it).
        status: the library's status code, or None when no call was made.
        category: the status category; each subclass has its own.
    """

    category: Category = Category.OTHER

    def __init__(self, message: str, status: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status


class InvalidArgumentError(TarnKelError, ValueError):
    """A bad argument or id, or a closed device ("Invalid handle for object.")."""

    category = Category.INVALID_ARGUMENT


class OutOfRangeError(TarnKelError, ValueError):
    """A value outside the range the library accepts."""

    category = Category.OUT_OF_RANGE


class LogicError(TarnKelError):
    """A call in the wrong state, e.g. "Not possible when data acquisition is active."."""

    category = Category.LOGIC_ERROR


class DeviceError(TarnKelError):
    """A device, transport or file condition: refused connection, handshake, FIFO overflow."""

    category = Category.RUNTIME_ERROR


class OtherError(TarnKelError):
    """Any other failure the library reports."""

    category = Category.OTHER


class CalibrationError(TarnKelError):
    """A calibration file that cannot be read, written or that breaks the structure.

    For a document that is not well-formed XML, ``line`` and ``column`` give
    the parser's position (both None otherwise).
    """

    category = Category.RUNTIME_ERROR

    def __init__(
        self, message: str, line: Optional[int] = None, column: Optional[int] = None
    ) -> None:
        super().__init__(message)
        self.line = line
        self.column = column


_BY_CATEGORY: Dict[int, Type[TarnKelError]] = {
    cls.category: cls
    for cls in (InvalidArgumentError, OutOfRangeError, LogicError, DeviceError, OtherError)
}


def error_for(status: int) -> TarnKelError:
    """The exception for a failed status, carrying the message the library stored."""
    length = library.TarnKelGetErrorLength(status)
    buffer = ctypes.create_string_buffer(length + 1)
    library.TarnKelGetError(status, buffer)
    message = buffer.value.decode("utf-8", errors="replace")
    category = (status & 0xFFFFFFFF) & 0xFF000000
    return _BY_CATEGORY.get(category, OtherError)(message, status)


def check(status: int) -> None:
    """Raises the matching exception when a library call failed."""
    if status != 0:
        raise error_for(status)
