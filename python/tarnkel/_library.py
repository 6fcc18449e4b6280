"""Finding and loading libtarnkel-1.3, and the prototypes of its C functions."""

from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import Callable, List, Optional, Tuple

SONAME = "libtarnkel-1.3.so.1"
ENVIRONMENT_VARIABLE = "TARNKEL_LIBRARY"
TEXT_SIZE = 1024
# This package speaks the 1.x interface from 1.3 on.
REQUIRED_MAJOR = 1
REQUIRED_MINOR = 3

_int = ctypes.c_int
_pint = ctypes.POINTER(ctypes.c_int)
_pfloat = ctypes.POINTER(ctypes.c_float)
_text = ctypes.c_char_p
# Frame buffers are passed as plain addresses of NumPy-owned memory.
_buffer = ctypes.c_void_p

_PROTOTYPES = {
    "TarnKelGetErrorLength": (_int, [_int]),
    "TarnKelGetError": (None, [_int, _text]),
    "TarnKelGetApiVersion": (_int, [_text]),
    "TarnKelGetUsbBaseVersion": (_int, [_text]),
    "TarnKelBeginEnumerate": (_int, [_pint, _int]),
    "TarnKelGetIdentifier": (_int, [_int, _text, _pint, _text]),
    "TarnKelOpen": (_int, [_text, _pint]),
    "TarnKelOpenNetwork": (_int, [_text, _int, _pint, _int, _text]),
    "TarnKelClose": (_int, [_int]),
    "TarnKelResetDevice": (_int, [_int]),
    "TarnKelResetPeripherals": (_int, [_int, _int]),
    "TarnKelGetDeviceParameter": (_int, [_int, _int, _pint]),
    "TarnKelGetSerialNumber": (_int, [_int, _text]),
    "TarnKelGetTemperature": (_int, [_int, _pfloat]),
    "TarnKelGetPeripheralName": (_int, [_int, _int, _text]),
    "TarnKelGetDigitalPortIoCount": (_int, [_int, _int, _pint]),
    "TarnKelGetDigitalPortIoName": (_int, [_int, _int, _int, _text]),
    "TarnKelSetDigitalPortOutputEnableMask": (_int, [_int, _int, _int]),
    "TarnKelWriteDigitalPort": (_int, [_int, _int, _int]),
    "TarnKelReadDigitalPort": (_int, [_int, _int, _pint]),
    "TarnKelReadAnalogInput": (_int, [_int, _int, _pfloat]),
    "TarnKelSetColumnSensitivity": (_int, [_int, _int, _int]),
    "TarnKelGetColumnSensitivity": (_int, [_int, _int, _pint]),
    "TarnKelSetDriveVoltage": (_int, [_int, ctypes.c_float]),
    "TarnKelGetDriveVoltage": (_int, [_int, _pfloat]),
    "TarnKelSetTriggerConfig": (_int, [_int, _int, _int]),
    "TarnKelGetTriggerConfig": (_int, [_int, _int, _pint]),
    "TarnKelSetTriggerEnable": (_int, [_int, _int, _int]),
    "TarnKelGetTriggerEnable": (_int, [_int, _int, _pint]),
    "TarnKelResetCounter": (_int, [_int, _int]),
    "TarnKelSetCounterConfig": (_int, [_int, _int, _int]),
    "TarnKelGetCounterConfig": (_int, [_int, _int, _pint]),
    "TarnKelSetCounterEnable": (_int, [_int, _int, _int]),
    "TarnKelGetCounterEnable": (_int, [_int, _int, _pint]),
    "TarnKelReadCounter": (_int, [_int, _int, ctypes.POINTER(ctypes.c_int64)]),
    "TarnKelCalculateMaxBufferedInputFrames": (_int, [_int, _pint]),
    "TarnKelSetupInputFrame": (_int, [_int, _pint, _int]),
    "TarnKelStartDataAcquisition": (_int, [_int, _int, ctypes.c_float, _int, _pfloat]),
    "TarnKelStopDataAcquisition": (_int, [_int]),
    "TarnKelReadFrame": (_int, [_int, _buffer, _buffer]),
    "TarnKelReadNonBlocking": (_int, [_int, _buffer, _buffer, _pint]),
    "TarnKelReadBlocking": (_int, [_int, _buffer, _buffer, _int]),
}


def _installed_directory() -> Optional[Path]:
    """The library folder that `cmake --install` recorded, relative to the package."""
    try:
        from . import _install  # type: ignore[attr-defined]
    except ImportError:
        return None
    return Path(__file__).resolve().parent / str(_install.LIBRARY_DIR)


def _source_build_trees() -> List[Path]:
    """Build folders of the source checkout this package is imported from."""
    root = Path(__file__).resolve().parent.parent.parent
    if not (root / "CMakeLists.txt").is_file():
        return []
    trees = sorted(root.glob("build*/lib"))
    # The README's default build folder first.
    trees.sort(key=lambda p: p.parent.name != "build")
    return trees


def candidates() -> List[Tuple[str, str]]:
    """Where the library is looked for, in order, as (path or name, origin)."""
    found: List[Tuple[str, str]] = []
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        return [(explicit, ENVIRONMENT_VARIABLE)]
    installed = _installed_directory()
    if installed is not None:
        found.append((str(installed / SONAME), "install location"))
    else:
        found += [(str(tree / SONAME), "build tree") for tree in _source_build_trees()]
    found.append((SONAME, "dynamic linker search path"))
    return found


def _load() -> Tuple[ctypes.CDLL, str]:
    tried = []
    for name, origin in candidates():
        if os.sep in name and not os.path.exists(name):
            tried.append(f"{name} ({origin}): no such file")
            continue
        try:
            return ctypes.CDLL(name), name
        except OSError as error:
            tried.append(f"{name} ({origin}): {error}")
    raise ImportError(
        f"{SONAME} not found; set {ENVIRONMENT_VARIABLE} to its path. Tried:\n  "
        + "\n  ".join(tried)
    )


def _declare(library: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes


def text_of(function: Callable[["ctypes.Array[ctypes.c_char]"], int]) -> str:
    """Calls a function that fills a text buffer and returns the text."""
    buffer = ctypes.create_string_buffer(TEXT_SIZE)
    function(buffer)
    return buffer.value.decode("utf-8", errors="replace")


def _check_version(library: ctypes.CDLL, path: str) -> str:
    version = text_of(library.TarnKelGetApiVersion)
    try:
        major, minor = (int(part) for part in version.split("."))
    except ValueError:
        major, minor = -1, -1
    if major != REQUIRED_MAJOR or minor < REQUIRED_MINOR:
        raise ImportError(
            f"{path} has API version {version!r}; this package needs "
            f"{REQUIRED_MAJOR}.{REQUIRED_MINOR} or a later {REQUIRED_MAJOR}.x"
        )
    return version


library, path = _load()
_declare(library)
api_version = _check_version(library, path)
