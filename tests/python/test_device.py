"""The package against kel-sim: opening, identity, peripherals, streams, errors."""

from __future__ import annotations

import socket
import time

import numpy as np
import pytest

import tarnkel
from tarnkel import Category

ALL_INPUTS = ["counter", "ports", "trigger", "sensors", "analog"]
# Holds 10^5 frames of all inputs (146 bytes each): the pattern run cannot overflow.
BIG_FIFO = str(1 << 24)


def wait_until(condition, seconds: float = 5.0) -> bool:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return condition()


@pytest.fixture(scope="module")
def device(sim):
    with tarnkel.open(sim.address) as dev:
        yield dev


# ---- opening and identity ------------------------------------------------------


def test_open_close_and_context_manager(sim):
    dev = tarnkel.open(sim.address)
    assert not dev.closed and isinstance(dev.handle, int)
    dev.close()
    dev.close()  # a second close is harmless
    assert dev.closed and dev.handle is None
    with pytest.raises(tarnkel.InvalidArgumentError) as refused:
        dev.sensitivities[0]
    assert (refused.value.message, refused.value.status) == ("Invalid handle for object.", None)

    with pytest.raises(KeyError):
        with tarnkel.open(sim.address) as dev:
            raise KeyError("leaves the block")
    assert dev.closed


def test_identity_is_what_the_device_reports(start_sim):
    sim = start_sim("--serial", "PY000042", "--firmware", "1.7")
    with tarnkel.open(sim.address) as dev:
        assert dev.serial == "TarnKEL@PY000042"
        assert dev.firmware == "1.7"
        assert dev.identifier == f"127.0.0.1:{sim.port}"
        assert dev.parameter(2) == 64 and dev.parameter(0) == 4
        assert [a.name for a in dev.analog_inputs] == ["AI-0", "AI-1", "AI-2", "AI-3"]


def test_ipv6_address_in_brackets(start_sim):
    sim = start_sim(host="[::1]")
    with tarnkel.open(sim.address) as dev:
        assert dev.identifier == f"::1:{sim.port}"


def test_port_outputs_read_back_what_is_driven(device):
    port = device.ports[1]
    assert port.line_count == 4
    port.set_output_mask(0b1111)
    try:
        for value in (0b1010, 0b0101):
            port.write(value)
            assert port.read() == value
    finally:
        port.set_output_mask(0)


def test_counter_counts_pulses_and_excludes_the_trigger(device):
    counter = device.counter
    counter.config = tarnkel.CounterConfig.INPUT2  # 1000 pulses/s
    counter.enabled = True
    counter.reset()
    assert counter.config == tarnkel.CounterConfig.INPUT2 and counter.enabled
    assert wait_until(lambda: counter.read() >= 20)
    with pytest.raises(tarnkel.LogicError) as both:
        device.trigger.enabled = True
    assert both.value.category == Category.LOGIC_ERROR
    assert both.value.message == "Either trigger or counter can be enabled."
    counter.enabled = False
    device.trigger.config = tarnkel.TriggerConfig.INPUT1
    assert device.trigger.config == tarnkel.TriggerConfig.INPUT1


def test_sensitivities_and_drive_voltage(device):
    try:
        device.sensitivities[2] = 40
        device.sensitivities[3] = 100  # clamped by the library
        assert device.sensitivities[:4] == [31, 31, 40, 63]
        device.drive_voltage = 0.5
        assert device.drive_voltage == pytest.approx(0.5)
        device.drive_voltage = 1.7
        assert device.drive_voltage == 1.0
    finally:
        device.sensitivities[:] = [31] * 8
    assert list(device.sensitivities) == [31] * 8


def test_analog_inputs_read_volts(device):
    values = [a.read() for a in device.analog_inputs]
    assert all(0.0 <= v <= 3.0 for v in values)


# ---- frames ------------------------------------------------------------------------


def pattern_words(frames: np.ndarray, code: int) -> np.ndarray:
    """kel-sim's pattern word for a channel code in each frame (sim/pattern.cpp)."""
    low = (frames & 0xFFFF).astype(np.uint32)
    high = ((frames >> 16) & 0xFFFF).astype(np.uint32)
    x = (low + high * 0x9E37 + ((code * 0xA3C5) & 0xFFFF)) & 0xFFFF
    x ^= x >> 8
    x = (x * 0x6A35) & 0xFFFF
    x ^= x >> 7
    x = (x * 0x4E5B) & 0xFFFF
    x ^= x >> 8
    return x


def volts(words: np.ndarray) -> np.ndarray:
    # The library's default conversion: raw * (1 / 1365) in double, then float.
    return (words.astype(np.float64) * (1.0 / 1365.0)).astype(np.float32)


def expected_block(first: int, n: int) -> tarnkel.Block:
    k = np.arange(first, first + n, dtype=np.uint64)
    values = np.empty((n, 68), np.float32)
    io = np.empty((n, 4), np.uint32)
    for a in range(4):
        values[:, a] = volts(pattern_words(k, a))
    for s in range(64):
        values[:, 4 + s] = volts(pattern_words(k, ((s // 8) + 1) * 256 + s % 8))
    io[:, 0] = pattern_words(k, 0x8000)
    io[:, 1] = pattern_words(k, 0x8001)
    io[:, 2] = (pattern_words(k, 0xC000) << 16) | pattern_words(k, 0xC001)
    io[:, 3] = pattern_words(k, 0xE000)
    return tarnkel.Block.from_buffers(first, np.nan, values, io.view(np.int32))


def assert_same_frames(got: tarnkel.Block, want: tarnkel.Block) -> None:
    for field in ("sensors", "analog", "ports", "counter", "trigger"):
        g, w = getattr(got, field), getattr(want, field)
        bad = np.nonzero((g != w).reshape(len(g), -1).any(axis=1))[0]
        assert bad.size == 0, f"{field} differs first in frame {got.first + bad[0]}"


def test_stream_delivers_1e5_pattern_frames_word_for_word(start_sim):
    sim = start_sim("--pattern", "--fifo-bytes", BIG_FIFO)
    total = 100_000
    with tarnkel.open(sim.address) as dev:
        blocks = list(dev.stream(50_000, ALL_INPUTS, frames=total, block=8192))
    assert sum(len(b) for b in blocks) == total
    assert [b.first for b in blocks] == [i * 8192 for i in range(len(blocks))]
    got = tarnkel.Block.concatenate(blocks)
    assert got.sensors.shape == (total, 64) and got.analog.shape == (total, 4)
    assert_same_frames(got, expected_block(0, total))
    assert got.time[1] == pytest.approx(1 / 50_000)


def test_read_and_block_sizes_are_exact_however_long_frames_take(device):
    block = device.read(200, rate=500)
    assert len(block) == 200 and block.rate == pytest.approx(500)
    np.testing.assert_allclose(block.time, np.arange(200) / 500)
    assert [len(b) for b in device.stream(200, frames=120, block=60)] == [60, 60]
    # The acquisition has ended: a frame on demand is allowed again.
    assert len(device.read_frame(["analog"])) == 1


def test_stream_by_duration_and_leaving_early(device):
    blocks = list(device.stream(200, ["sensors"], duration=0.25))
    assert sum(len(b) for b in blocks) == 50
    assert not blocks[0].analog.any()  # not part of the frame

    with device.stream(1000, block=10) as stream:
        first = next(stream)
        assert len(first) == 10
    assert stream.closed
    with device.stream(1000, frames=5) as again:  # a new acquisition may start
        assert len(next(again)) == 5
    with pytest.raises(StopIteration):
        next(again)


def test_a_second_stream_is_refused_by_the_library(device):
    with device.stream(100):
        with pytest.raises(tarnkel.LogicError) as refused:
            device.stream(100)
    assert refused.value.message == "Not possible when data acquisition is active."
    assert refused.value.status & 0xFF000000 == Category.LOGIC_ERROR


def test_closing_the_device_ends_its_stream(sim):
    dev = tarnkel.open(sim.address)
    stream = dev.stream(1000)
    next(stream)
    dev.close()
    assert stream.closed
    with pytest.raises(StopIteration):
        next(stream)


# ---- errors ------------------------------------------------------------------------


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "flags, address, error, message",
    [
        (["--fault-handshake"], None, tarnkel.DeviceError, "Handshake failed."),
        (None, f"net/127.0.0.1:{free_port()}", tarnkel.DeviceError, "Connection refused"),
        (["--device-id", "3204"], None, tarnkel.DeviceError,
         "Device has different device id than the expected (0x3204)"),
        (["--firmware", "2.0"], None, tarnkel.DeviceError,
         "The firmware of this device is not supported."),
    ],
    ids=["handshake", "refused", "device-id", "firmware"],
)
def test_open_failures_carry_category_and_text(start_sim, flags, address, error, message):
    if address is None:
        address = start_sim(*flags).address
    with pytest.raises(error) as failed:
        tarnkel.open(address)
    assert failed.value.message == message
    assert failed.value.category == Category.RUNTIME_ERROR
    assert failed.value.status & 0xFF000000 == Category.RUNTIME_ERROR


def test_overflow_ends_the_stream_with_the_library_message(start_sim):
    with tarnkel.open(start_sim("--fault-overflow").address) as dev:
        stream = dev.stream(1000)
        with pytest.raises(tarnkel.DeviceError, match=r"^Buffer overflow\.$"):
            next(stream)
        assert stream.closed
        assert len(dev.read_frame()) == 1  # the acquisition was stopped


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda d: d.stream(0.5), tarnkel.InvalidArgumentError, "Frame rate must be >= 1."),
        (lambda d: d.stream(100, ["sensors", "volts"]), tarnkel.InvalidArgumentError,
         "Invalid in-port id."),
        (lambda d: d.stream(100, [tarnkel.SENSORS[0] + 64]), tarnkel.InvalidArgumentError,
         "Invalid in-port id."),
        (lambda d: d.stream(100, ["sensors", tarnkel.SENSORS[3]]),
         tarnkel.InvalidArgumentError, "Every channel could only be once in the mask."),
        (lambda d: d.stream(100, []), tarnkel.InvalidArgumentError,
         "At least one input must be specified."),
        (lambda d: d.read(0), tarnkel.InvalidArgumentError, "Frame counter must be > 0."),
        (lambda d: d.stream(100, frames=5, duration=1), tarnkel.InvalidArgumentError,
         "Give either frames or duration, not both."),
        (lambda d: d.sensitivities.__setitem__(8, 10), tarnkel.InvalidArgumentError,
         "Column must be in range 0 .. 7"),
        (lambda d: d.sensitivities[-1], tarnkel.InvalidArgumentError,
         "Column must be in range 0 .. 7"),
        (lambda d: setattr(d.trigger, "config", tarnkel.CounterConfig.INPUT0),
         tarnkel.InvalidArgumentError, "Invalid trigger configuration."),
        (lambda d: setattr(d.counter, "config", 0), tarnkel.InvalidArgumentError,
         "Invalid counter configuration."),
    ],
)
def test_wrong_arguments_are_refused_before_the_call(device, call, error, message):
    with pytest.raises(error) as refused:
        call(device)
    assert refused.value.message == message
    assert refused.value.status is None
    assert len(device.read_frame()) == 1  # nothing was started


def test_library_argument_errors_keep_their_status(device):
    # Above 100000 frames/s the device refuses the period.
    with pytest.raises(tarnkel.InvalidArgumentError) as failed:
        device.stream(200_000)
    assert failed.value.message == "Invalid frequency."
    assert failed.value.status & 0xFF000000 == Category.INVALID_ARGUMENT
    assert isinstance(failed.value, ValueError)


@pytest.mark.parametrize(
    "address, error, message",
    [
        ("tcp/127.0.0.1:1", tarnkel.InvalidArgumentError, "Unknown bus."),
        ("usb", tarnkel.InvalidArgumentError, "Unknown bus."),
        ("net/127.0.0.1", tarnkel.InvalidArgumentError, "Invalid format for NET device."),
        ("net/127.0.0.1:port", tarnkel.InvalidArgumentError, "Invalid format for NET device."),
        ("net/::1:10001", tarnkel.InvalidArgumentError, "Invalid format for NET device."),
        ("net/127.0.0.1:5000x", tarnkel.InvalidArgumentError, "Invalid format for NET device."),
        ("net/[::1]10001", tarnkel.InvalidArgumentError, "Invalid format for NET device."),
    ],
)
def test_bad_addresses_are_refused(address, error, message):
    with pytest.raises(error, match=f"^{message}$".replace(".", r"\.")):
        tarnkel.open(address)


def test_usb_dash_needs_exactly_one_device(monkeypatch):
    entry = tarnkel.DeviceInfo("USB:1-1", 0, "1.4")
    for found in ([], [entry, tarnkel.DeviceInfo("USB:1-2", 0, "1.4")]):
        monkeypatch.setattr(tarnkel.device, "devices", lambda found=found: found)
        with pytest.raises(tarnkel.DeviceError, match="exactly one is needed"):
            tarnkel.open("usb/-")
