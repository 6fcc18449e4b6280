"""Sensor calibration: per-sensor curves and the .kelcal3 calibration file.

The file is read and written as kel-cal-voru and kel-daq-voru do: the same
printed form byte for byte, the same checks with the same messages.
"""

from __future__ import annotations

import enum
import math
import os
import re
from typing import Iterator, List, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _xmltree
from ._xmltree import Element
from .errors import CalibrationError

COLUMNS = 8
ROWS = 8
DEFAULT_SENSITIVITY = 31
_FLOAT_MAX = float(np.finfo(np.float32).max)
_INT_MIN, _INT_MAX = -(1 << 31), (1 << 31) - 1

PathLike = Union[str, "os.PathLike[str]"]
Floats = npt.NDArray[np.float32]
# A single coordinate or one per reading.
Value = Union[np.float32, Floats]


class EnableMode(enum.IntEnum):
    """Which sensors take part in calibration; the value is what the file stores."""

    DIAGONAL_LINE = 0
    ALL_SENSORS = 1
    CUSTOM = 2


def _enable_mode(value: int) -> EnableMode:
    try:
        return EnableMode(value)
    except ValueError:
        raise CalibrationError("Invalid mode.") from None


class Curve:
    """The calibration curve of one sensor: points (raw reading x, reference value y)
    kept sorted by x, applied by piecewise-linear interpolation with linear
    extrapolation at both ends. Without points a reading passes unchanged.
    Values are single precision, as the applications keep them."""

    def __init__(self, points: Sequence[Tuple[float, float]] = ()) -> None:
        self._points = np.empty((0, 2), np.float32)
        for x, y in points:
            self.add_point(x, y)

    @property
    def points(self) -> List[Tuple[float, float]]:
        return [(float(x), float(y)) for x, y in self._points]

    def __len__(self) -> int:
        return len(self._points)

    def __repr__(self) -> str:
        return f"Curve({self.points})"

    def clear(self) -> None:
        self._points = np.empty((0, 2), np.float32)

    def add_point(self, x: float, y: float) -> None:
        """Inserts in front of the first point whose x is not below; no monotonic test."""
        self._points = _inserted(self._points, _pair(x, y))

    def check_linearity(self, x: float, y: float) -> bool:
        """Whether the curve stays strictly monotonic with the point added
        (equal raw readings, or a value against the curve's direction, fail)."""
        p = _pair(x, y)
        pts = self._points
        if len(pts) == 0:
            return True
        if len(pts) == 1:
            return bool(p[0] != pts[0, 0] and p[1] != pts[0, 1])
        rising = pts[1, 1] > pts[0, 1]
        curve = _inserted(pts, p)
        with np.errstate(invalid="ignore"):
            dx = curve[:-1, 0] - curve[1:, 0]
            dy = curve[:-1, 1] - curve[1:, 1]
            against = dy >= 0 if rising else dy <= 0
            return not bool(np.any((dx == 0) | against))

    def calibrate(self, x: npt.ArrayLike) -> Floats:
        """Calibrated values of raw readings (any shape), in float32."""
        x = np.asarray(x, dtype=np.float32)
        pts = self._points
        with np.errstate(all="ignore"):
            if len(pts) == 0:
                return x.copy()
            if len(pts) == 1:
                return _through_one_point(pts[0, 0], pts[0, 1], x)
            # The first point not below x ends the segment; a NaN reading
            # takes the first segment.
            end = np.searchsorted(pts[:, 0], x, side="left")
            end = np.where(np.isnan(x), 0, end)
            end = np.clip(end, 1, len(pts) - 1)
            a, b = pts[end - 1], pts[end]
            return _interpolate(a[..., 0], a[..., 1], b[..., 0], b[..., 1], x)


def _pair(x: float, y: float) -> Floats:
    with np.errstate(over="ignore"):
        return np.array([x, y], dtype=np.float32)


def _inserted(points: Floats, p: Floats) -> Floats:
    at = next((i for i, q in enumerate(points[:, 0]) if q >= p[0]), len(points))
    return np.insert(points, at, p, axis=0)


def _interpolate(x0: Value, y0: Value, x1: Value, y1: Value, x: Floats) -> Floats:
    """The line through (x0, y0) and (x1, y1) at x, in float32; y0 where x0 == x1."""
    t = np.where(x1 == x0, np.float32(0), (x - x0) / (x1 - x0)).astype(np.float32)
    result: Floats = (y0 + (y1 - y0) * t).astype(np.float32)
    return result


def _through_one_point(px: np.float32, py: np.float32, x: Floats) -> Floats:
    zero, one = np.float32(0), np.float32(1)
    # A single point gives a line through the origin; a point at raw 0 cannot,
    # so that line runs through (1, 1) instead.
    if px < 0:
        return _interpolate(px, py, zero, zero, x)
    if px == 0:
        return _interpolate(zero, py, one, one, x)
    return _interpolate(zero, zero, px, py, x)


class Calibration:
    """The calibration of the whole array, as a .kelcal3 file holds it.

    Attributes:
        unit: unit of the reference values.
        mode: which sensors take part (EnableMode).
        selected: (8, 8) bool, [column, row], the sensors of EnableMode.CUSTOM.
        sensitivities: (8,) int, the column sensitivity the points were taken at.
        curves: curves[column][row], the Curve of each sensor.
    """

    def __init__(self) -> None:
        self.unit = ""
        self.mode = EnableMode.DIAGONAL_LINE
        self.selected = np.zeros((COLUMNS, ROWS), dtype=bool)
        self.sensitivities = np.full(COLUMNS, DEFAULT_SENSITIVITY, dtype=np.int64)
        self.curves: List[List[Curve]] = [[Curve() for _ in range(ROWS)] for _ in range(COLUMNS)]

    def curve(self, column: int, row: int) -> Curve:
        return self.curves[column][row]

    def __iter__(self) -> Iterator[Tuple[int, int, Curve]]:
        """(column, row, curve) of every sensor, column by column."""
        for c in range(COLUMNS):
            for r in range(ROWS):
                yield c, r, self.curves[c][r]

    def sensor_active(self, column: int, row: int) -> bool:
        """Whether the sensor takes part under the current mode."""
        if not (0 <= column < COLUMNS and 0 <= row < ROWS):
            return False
        if self.mode == EnableMode.DIAGONAL_LINE:
            return column == row
        if self.mode == EnableMode.ALL_SENSORS:
            return True
        return bool(self.selected[column, row])

    @property
    def active(self) -> npt.NDArray[np.bool_]:
        """(64,) bool over the sensor index column + 8 * row."""
        return np.array([self.sensor_active(k % 8, k // 8) for k in range(64)])

    def apply(self, readings: npt.ArrayLike) -> npt.NDArray[np.float32]:
        """Calibrates readings (..., 64), sensor k = column k % 8, row k // 8, each
        through its own curve whatever the mode. Readings are in the scale of the
        applications: Block.readings, i.e. the library's sensor values / 2.5."""
        values = np.asarray(readings, dtype=np.float32)
        if values.shape[-1:] != (64,):
            raise ValueError("Readings need 64 sensors in their last axis.")
        out = values.copy()
        for c, r, curve in self:
            if len(curve):
                out[..., c + 8 * r] = curve.calibrate(values[..., c + 8 * r])
        return out

    # ---- the file ---------------------------------------------------------

    @classmethod
    def load(cls, path: PathLike) -> "Calibration":
        """Reads a .kelcal3 file."""
        try:
            with open(path, "rb") as file:
                document = file.read()
        except OSError:
            raise CalibrationError("Can't open file : " + os.fsdecode(path)) from None
        return cls.from_bytes(document)

    @classmethod
    def from_bytes(cls, document: Union[bytes, str]) -> "Calibration":
        """Reads the content of a .kelcal3 file."""
        if isinstance(document, str):
            document = document.encode()
        calibration = cls()
        _read(calibration, _xmltree.from_bytes(document))
        return calibration

    def to_string(self) -> str:
        """The printed file, as kel-cal-voru writes it."""
        return _xmltree.to_string(_tree(self))

    def save(self, path: PathLike) -> None:
        """Writes a .kelcal3 file."""
        document = self.to_string().encode()
        name = os.fsdecode(path)
        try:
            file = open(path, "wb")
        except OSError:
            raise CalibrationError("Can't open file : " + name) from None
        try:
            with file:
                file.write(document)
        except OSError:
            # A full disk shows only here; the file must not pass as saved.
            raise CalibrationError("Can't write file : " + name) from None


# ---- writing ------------------------------------------------------------------

# Control characters other than tab and line ends, surrogates and two
# non-characters: XML 1.0 has no way to store them.
_UNSTORABLE = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def _tree(calibration: Calibration) -> Element:
    _check_savable(calibration)
    root = Element("calibration")
    root.attributes["unit"] = calibration.unit
    root.attributes["enableMode"] = str(int(_enable_mode(int(calibration.mode))))
    selection = root.add("customSelected")
    for c, r in zip(*np.nonzero(calibration.selected)):
        selection.add("selected", column=str(int(c)), row=str(int(r)))
    columns = root.add("columns")
    for c in range(COLUMNS):
        column = columns.add("column", sensitivity=str(int(calibration.sensitivities[c])))
        for r in range(ROWS):
            row = column.add("row")
            for x, y in calibration.curves[c][r].points:
                row.add("point", x="%f" % x, y="%f" % y)
    return root


def _check_savable(calibration: Calibration) -> None:
    if _UNSTORABLE.search(calibration.unit):
        raise CalibrationError("The unit holds a character that XML cannot store.")
    for c, r, curve in calibration:
        # Such a file could not be loaded again.
        if not all(math.isfinite(v) for point in curve.points for v in point):
            raise CalibrationError(
                f"Sensor {chr(ord('A') + c)}{r + 1} has a calibration point "
                "that is not a finite number."
            )


# ---- reading ------------------------------------------------------------------


def _require(element: Element, attribute: str) -> str:
    if attribute not in element.attributes:
        raise CalibrationError(
            f"Element '{element.name}' has no attribute '{attribute}'."
        )
    return element.attributes[attribute]


def _first(parent: Element, name: str, missing: str) -> Element:
    found = parent.elements(name)
    if not found:
        raise CalibrationError(missing)
    return found[0]


def _read(calibration: Calibration, root: Element) -> None:
    if root.name != "calibration":
        raise CalibrationError("Invalid file structure (invalid root).")
    _require(root, "unit")
    _require(root, "enableMode")
    calibration.unit = root.attributes["unit"]
    calibration.mode = _enable_mode(_int_or(root.attributes["enableMode"], 0))
    _read_selection(
        calibration,
        _first(root, "customSelected", "Invalid file structure (customSelected missing)."),
    )
    columns = _first(root, "columns", "Invalid file structure (columns missing).")
    for c, column in enumerate(columns.elements("column")):
        if c >= COLUMNS:
            raise CalibrationError("Invalid file structure (too many columns).")
        _read_column(calibration, c, column)


def _read_selection(calibration: Calibration, selection: Element) -> None:
    for selected in selection.elements("selected"):
        _require(selected, "column")
        _require(selected, "row")
        column = _int_or(selected.attributes["column"], 0)
        row = _int_or(selected.attributes["row"], 0)
        if not 0 <= column < COLUMNS:
            raise CalibrationError("Invalid column in custom selection.")
        if not 0 <= row < ROWS:
            raise CalibrationError("Invalid row in custom selection.")
        calibration.selected[column, row] = True


def _read_column(calibration: Calibration, c: int, column: Element) -> None:
    text = _require(column, "sensitivity")
    calibration.sensitivities[c] = _int_or(text, DEFAULT_SENSITIVITY)
    for r, row in enumerate(column.elements("row")):
        if r >= ROWS:
            raise CalibrationError("Invalid file structure (too many rows).")
        for point in row.elements("point"):
            _require(point, "x")
            _require(point, "y")
            x = _coordinate(point, "x")
            y = _coordinate(point, "y")
            calibration.curves[c][r].add_point(x, y)


# The C library's number syntax in the "C" locale: leading white space, then
# what strtol and strtod read.
_SPACE = " \t\n\v\f\r"
_INT = re.compile(rf"[{_SPACE}]*([+-]?[0-9]+)")
_DOUBLE = re.compile(
    rf"[{_SPACE}]*(?P<number>[+-]?(?:"
    r"(?P<hex>0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?)"
    r"|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
    r"|(?i:infinity|inf)"
    r"|(?P<nan>(?i:nan)(?:\([0-9A-Za-z_]*\))?)"
    rf"))[{_SPACE}]*"
)


def _int_or(text: str, default: int) -> int:
    """A leading integer as std::stoi reads it; default when there is none or it
    does not fit an int."""
    match = _INT.match(text)
    if not match:
        return default
    value = int(match.group(1))
    return value if _INT_MIN <= value <= _INT_MAX else default


def _coordinate(point: Element, attribute: str) -> float:
    """A point coordinate: the whole text one number, not NaN, within float range."""
    match = _DOUBLE.fullmatch(point.attributes[attribute])
    if not match or match.group("nan"):
        raise CalibrationError(
            f"Element 'point' has an invalid value for attribute '{attribute}'."
        )
    value = _strtod(match)
    if value > _FLOAT_MAX:
        raise CalibrationError("bad numeric conversion: positive overflow")
    if value < -_FLOAT_MAX:
        raise CalibrationError("bad numeric conversion: negative overflow")
    return value


def _strtod(match: "re.Match[str]") -> float:
    number = match.group("number")
    if match.group("hex"):
        sign = -1.0 if number.startswith("-") else 1.0
        return sign * _from_hex(match.group("hex"))
    return float(number)


def _from_hex(text: str) -> float:
    try:
        return float.fromhex(text)
    except OverflowError:
        return math.inf
