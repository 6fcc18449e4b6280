"""tarnkel.Calibration against the applications' own calibration code
(kelcal_check, built from the same sources as kel-cal-voru)."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import List, Tuple

import numpy as np
import pytest

import tarnkel
from tarnkel import Calibration, CalibrationError, Curve, EnableMode

from conftest import BUILD_DIR, SOURCE_DIR, program

DATA = SOURCE_DIR / "tests" / "client" / "calibration" / "data"

# Units that need escapes: quotes, entities, control characters, non-ASCII.
UNITS = ["", "kPa", 'kg "net" & <dry>', "it's", "'\"both\"'", "tab\there", "line\nbreak\r",
         "µm²", "a > b < c", "del\x7f", "&amp; &#x41", "N·m"]


@pytest.fixture(scope="module")
def checker() -> Path:
    return program("KELCAL_CHECK", BUILD_DIR / "bin" / "kelcal_check")


def cpp(checker: Path, *args: object) -> Tuple[int, str]:
    result = subprocess.run([str(checker), *map(str, args)], capture_output=True, check=False)
    assert result.returncode in (0, 1), result.stderr
    return result.returncode, result.stdout.decode()


def cpp_dump(checker: Path, path: Path) -> List[tuple]:
    """What the applications load from a file, or ("error", message)."""
    status, text = cpp(checker, "dump", path)
    if status:
        return [("error", text.removeprefix("error: ").rstrip("\n"))]
    rows: List[tuple] = []
    for line in text.splitlines():
        kind, *fields = line.split(" ")
        if kind == "unit":
            rows.append((kind, bytes.fromhex(fields[0] if fields else "").decode()))
        elif kind == "point":
            rows.append((kind, int(fields[0]), int(fields[1]),
                         float.fromhex(fields[2]), float.fromhex(fields[3])))
        else:
            rows.append((kind, *map(int, fields)))
    return rows


def python_dump(path: Path) -> List[tuple]:
    try:
        cal = Calibration.load(path)
    except CalibrationError as error:
        return [("error", error.message)]
    rows: List[tuple] = [("unit", cal.unit), ("mode", int(cal.mode))]
    rows += [("selected", int(c), int(r)) for c, r in zip(*np.nonzero(cal.selected))]
    for c in range(8):
        rows.append(("sensitivity", c, int(cal.sensitivities[c])))
        for r in range(8):
            rows += [("point", c, r, x, y) for x, y in cal.curve(c, r).points]
    return rows


def sample() -> Calibration:
    """The content of tests/client/calibration/data/sample.kelcal3, built as the C++ test builds it."""
    cal = Calibration()
    cal.unit = 'kg "net" & <dry>'
    cal.mode = EnableMode.CUSTOM
    for c, r in ((7, 7), (0, 3), (2, 1)):
        cal.selected[c, r] = True
    cal.sensitivities[0] = 12
    cal.sensitivities[7] = 0
    for x, y in ((12.5, 3.0), (0.25, 1.0), (-3.0000004, -7.123456789)):
        cal.curve(0, 0).add_point(x, y)
    cal.curve(3, 4).add_point(0.1234567, 98.7654321)
    cal.curve(7, 7).add_point(1e-7, 4e-7)
    cal.curve(7, 7).add_point(1234567.0, -0.5)
    return cal


def random_value(rng: np.random.Generator) -> float:
    return float(rng.normal() * 10.0 ** rng.integers(-8, 9))


def random_calibration(rng: np.random.Generator) -> Calibration:
    cal = Calibration()
    cal.unit = UNITS[rng.integers(len(UNITS))]
    cal.mode = EnableMode(int(rng.integers(3)))
    cal.selected = rng.random((8, 8)) < 0.2
    cal.sensitivities = rng.integers(0, 64, 8)
    for _, _, curve in cal:
        for _ in range(rng.integers(0, 5)):
            x = curve.points[0][0] if len(curve) and rng.random() < 0.2 else random_value(rng)
            curve.add_point(x, random_value(rng))
    return cal


# ---- the printed form -----------------------------------------------------------


@pytest.mark.parametrize("name, build", [("fresh", Calibration), ("sample", sample)])
def test_golden_files_are_printed_byte_for_byte(tmp_path, name, build):
    path = tmp_path / f"{name}.kelcal3"
    build().save(path)
    assert path.read_bytes() == (DATA / f"{name}.kelcal3").read_bytes()


def test_golden_sample_loads_to_the_values_the_applications_load(checker):
    path = DATA / "sample.kelcal3"
    assert python_dump(path) == cpp_dump(checker, path)
    cal = Calibration.load(path)
    assert cal.unit == 'kg "net" & <dry>' and cal.mode == EnableMode.CUSTOM
    assert cal.curve(0, 0).points[1] == (0.25, 1.0)
    assert cal.curve(7, 7).points[0] == (0.0, 0.0)  # below six decimals only zero is left


def test_python_files_load_in_cpp_and_cpp_rewrites_them_identically(tmp_path, checker):
    rng = np.random.default_rng(15)
    for n in range(25):
        written = tmp_path / f"py{n}.kelcal3"
        random_calibration(rng).save(written)
        assert python_dump(written) == cpp_dump(checker, written)
        # Loading puts points of equal x in reverse order, so compare re-saves.
        by_cpp, by_python = tmp_path / f"cpp{n}.kelcal3", tmp_path / f"again{n}.kelcal3"
        assert cpp(checker, "resave", written, by_cpp) == (0, "")
        Calibration.load(written).save(by_python)
        assert by_python.read_bytes() == by_cpp.read_bytes()


def test_escaped_reference_text_reads_back_unchanged(tmp_path):
    cal = Calibration()
    cal.unit = "&#x41; &#xZ"
    cal.save(tmp_path / "unit.kelcal3")
    assert Calibration.load(tmp_path / "unit.kelcal3").unit == "&#x41; &#xZ"


# ---- structure checks -----------------------------------------------------------


def document(selection: str, columns: str, root: str = 'unit="" enableMode="0"') -> str:
    return (f"<calibration {root}><customSelected>{selection}</customSelected>"
            f"<columns>{columns}</columns></calibration>")


def point_document(point: str) -> str:
    return document("", f'<column sensitivity="31"><row>{point}</row></column>')


def enable_mode(value: str) -> str:
    return document("", "", f'unit="" enableMode="{value}"')


STRUCTURE_CASES = [
    '<calib unit="" enableMode="0"/>',
    "<calibration><customSelected/><columns/></calibration>",
    '<calibration unit=""><customSelected/><columns/></calibration>',
    '<calibration unit="" enableMode="0"><columns/></calibration>',
    '<calibration unit="" enableMode="0"><customSelected/></calibration>',
    '<calibration unit="N" enableMode="1"><customSelected/><columns/></calibration>',
    enable_mode("3"), enable_mode("-1"), enable_mode("abc"), enable_mode(" 2"),
    enable_mode("2abc"), enable_mode("+1"), enable_mode("99999999999"), enable_mode(""),
    document('<selected row="0"/>', ""),
    document('<selected column="0"/>', ""),
    document('<selected column="8" row="0"/>', ""),
    document('<selected column="-1" row="0"/>', ""),
    document('<selected column="9" row="9"/>', ""),
    document('<selected column="0" row="8"/>', ""),
    document('<selected column="0" row="-1"/>', ""),
    document('<selected column="1.5" row="x"/><selected column="" row="7"/>', ""),
    document("", '<column sensitivity="31"/>' * 9),
    document("", '<column sensitivity="31">' + "<row/>" * 9 + "</column>"),
    document("", "<column/>"),
    document("", '<column sensitivity="12.9"/><column sensitivity=" -5"/><column sensitivity="x"/>'),
    point_document('<point y="1"/>'),
    point_document('<point x="1"/>'),
    point_document('<point x="30" y="3"/><point x="10" y="1"/><point x="10" y="5"/>'),
    *(point_document(f'<point x="{x}" y="0"/>') for x in (
        "1e39", "-1e39", "1e400", "-inf", "INF", "-Infinity", "3.4028235e38", "3.4028234e38",
        "1e-400", "nan", "nan(123)", "abc", "1,5", "", " ", "1_0", "1e", "+.5", ".", "-.e1",
        "0x1.8p1", "-0X.8", "0x", "0x1p200", " 1.5 ", "&#x09;2&#x0A;", "1.5x", "0012")),
    point_document('<point x="1" y="abc"/>'),
    point_document('<point x="1" y="-1e39"/>'),
    """<?xml version="1.0" ?>
<!-- written by hand -->
<calibration unit="mm" enableMode="abc" author="me">
  <notes>text is ignored</notes>
  <customSelected><selected column="4" row="5" extra="1"/><other/></customSelected>
  <customSelected><selected column="1" row="1"/></customSelected>
  <columns>
    <column sensitivity="20" gain="2">some text<row><point x="1" y="2" z="3"/><dot x="9" y="9"/></row></column>
    <column sensitivity="x"/>
  </columns>
  <columns><column sensitivity="5"/></columns>
</calibration>""",
    "",
    "   \n",
    "<!-- only a comment -->",
    '<?xml version="1.0" ?>',
]


@pytest.mark.parametrize("text", STRUCTURE_CASES)
def test_documents_load_or_fail_as_in_the_applications(tmp_path, checker, text):
    path = tmp_path / "case.kelcal3"
    path.write_text(text)
    assert python_dump(path) == cpp_dump(checker, path)


@pytest.mark.parametrize(
    "text, message, line, column",
    [
        (document("", "<column sensitivity='31'><row></column>"),
         "mismatched tag: line 1, column 110", 1, 110),
        ('<calibration unit="" enableMode="0">\n  <customSelected/>\n  <columns>',
         "no element found: line 3, column 11", 3, 11),
        ('<calibration unit="" unit="x"/>', "duplicate attribute: line 1, column 21", 1, 21),
        ('<calibration unit="&nbsp;" enableMode="0"/>',
         "undefined entity: line 1, column 0", 1, 0),
    ],
)
def test_malformed_documents_fail_with_the_parser_position(text, message, line, column):
    with pytest.raises(CalibrationError) as failed:
        Calibration.from_bytes(text)
    assert (failed.value.message, failed.value.line, failed.value.column) == (
        message, line, column)


def test_file_errors_name_the_file(tmp_path):
    missing = tmp_path / "none" / "cal.kelcal3"
    with pytest.raises(CalibrationError, match=f"^Can't open file : {missing}$"):
        Calibration.load(missing)
    with pytest.raises(CalibrationError, match=f"^Can't open file : {missing}$"):
        Calibration().save(missing)
    if os.path.exists("/dev/full"):
        with pytest.raises(CalibrationError, match="^Can't write file : /dev/full$"):
            Calibration().save("/dev/full")


@pytest.mark.parametrize(
    "point, unit, message",
    [
        ((1.0, float("nan")), "", "Sensor B3 has a calibration point that is not a finite number."),
        ((float("inf"), 1.0), "", "Sensor B3 has a calibration point that is not a finite number."),
        ((1.0, 1e39), "", "Sensor B3 has a calibration point that is not a finite number."),
        # XML has no way to write these characters.
        ((1.0, 1.0), "bar\x01", "The unit holds a character that XML cannot store."),
        ((1.0, 1.0), "\x00", "The unit holds a character that XML cannot store."),
        ((1.0, 1.0), "\udc80", "The unit holds a character that XML cannot store."),
    ],
)
def test_save_refuses_what_it_could_not_load_again(tmp_path, point, unit, message):
    cal = Calibration()
    cal.unit = unit
    cal.curve(1, 2).add_point(*point)
    with pytest.raises(CalibrationError) as refused:
        cal.save(tmp_path / "bad.kelcal3")
    assert refused.value.message == message
    assert not (tmp_path / "bad.kelcal3").exists()


# ---- applying a calibration -----------------------------------------------------


def test_apply_gives_the_applications_values_bit_for_bit(tmp_path, checker):
    rng = np.random.default_rng(7)
    cal = Calibration()
    shapes = [[], [(0.5, 2.0)], [(-0.4, 1.0)], [(0.0, 3.0)], [(0.2, 1.0), (0.2, 5.0)],
              [(0.0, 0.0), (0.3, 1.0), (0.6, 4.0), (1.1, 4.5)], [(0.1, 5.0), (0.9, -5.0)]]
    for k, (c, r, curve) in enumerate(cal):
        for x, y in shapes[k % len(shapes)]:
            curve.add_point(x + 0.01 * k, y)
    path = tmp_path / "apply.kelcal3"
    cal.save(path)
    cal = Calibration.load(path)  # the values the applications hold

    readings = rng.uniform(-0.5, 1.5, (500, 64)).astype(np.float32)
    readings[0] = np.nan
    readings[1] = np.inf
    readings[2] = -np.inf
    readings[3] = [cal.curve(k % 8, k // 8).points[0][0] if len(cal.curve(k % 8, k // 8))
                   else 0.0 for k in range(64)]
    readings.tofile(tmp_path / "in.f32")
    assert cpp(checker, "calibrate", path, tmp_path / "in.f32", tmp_path / "out.f32") == (0, "")
    expected = np.fromfile(tmp_path / "out.f32", np.float32).reshape(readings.shape)
    np.testing.assert_array_equal(cal.apply(readings), expected)
    np.testing.assert_array_equal(cal.apply(readings[5]), expected[5])


@pytest.mark.parametrize(
    "points, x, y",
    [
        ([(0, 0), (100, 10)], [50, 150, -100], [5, 15, -10]),
        ([(0, 0), (10, 5), (20, 20)], [15, 10], [12.5, 5]),
        ([(-4, 2)], [-2], [1]),
        ([(4, 2)], [8], [4]),
        ([(0, 3)], [1, 0], [1, 3]),
        ([], [0.7], [0.7]),
    ],
)
def test_curves_interpolate_and_extrapolate(points, x, y):
    np.testing.assert_allclose(Curve(points).calibrate(x), y)


@pytest.mark.parametrize(
    "points, point, accepted",
    [
        ([(0, 0), (10, 5)], (20, 6), True),
        ([(0, 0), (10, 5)], (20, 5), False),
        ([(0, 0), (10, 5)], (10, 7), False),
        ([(0, 0), (10, 5)], (5, 2), True),
        ([(0, 0), (10, 5)], (5, 6), False),
        ([(0, 5), (10, 0)], (20, -1), True),
        ([(3, 1)], (3, 2), False),
        ([(3, 1)], (4, 1), False),
        ([(3, 1)], (4, 2), True),
        ([(3, 1)], (2, 0), True),
        ([], (1, 1), True),
    ],
)
def test_check_linearity_keeps_curves_strictly_monotonic(points, point, accepted):
    assert Curve(points).check_linearity(*point) is accepted


def test_sensor_selection_follows_the_mode():
    cal = Calibration()
    assert cal.sensor_active(2, 2) and not cal.sensor_active(2, 3)
    cal.mode = EnableMode.CUSTOM
    cal.selected[2, 3] = True
    assert cal.active.sum() == 1 and cal.active[2 + 8 * 3]
    cal.mode = EnableMode.ALL_SENSORS
    assert cal.active.all() and not cal.sensor_active(8, 0)


def test_block_readings_feed_the_calibration():
    values = np.zeros((2, 68), np.float32)
    values[:, 4 + 9] = [1.0, 2.0]  # sensor B2
    block = tarnkel.Block.from_buffers(0, 100.0, values, np.zeros((2, 4), np.int32))
    cal = Calibration()
    cal.curve(1, 1).add_point(0.4, 10.0)
    np.testing.assert_allclose(cal.apply(block.readings)[:, 9], [10.0, 20.0])
