"""Frames as NumPy blocks: the Block record and the Stream that fills it."""

from __future__ import annotations

import contextlib
import ctypes
import math
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Iterable, Iterator, Optional, Tuple

import numpy as np
import numpy.typing as npt

from ._library import library
from .errors import InvalidArgumentError, check
from .ids import InputSpec, frame_words, input_ids

if TYPE_CHECKING:
    from .device import Device

FRAME_VALUES = 68
FRAME_IO_VALUES = 4
# Device parameter: 16-bit words one transfer carries, so at most as many frames.
PARAMETER_WORDS_PER_TRANSFER = 6
# Frames timed by pulses on the trigger input instead of the device clock.
EXTERNAL = -1.0
# The applications divide the library's sensor values by this before
# calibrating, so that full scale is 1.2 (a 12-bit word of 4095 reads 3.0 V).
SENSOR_DIVISOR = np.float32(2.5)
# With the default block size, a block is handed out after this long even
# when it is not full.
BLOCK_LATENCY = 0.25
DEFAULT_BLOCK_SECONDS = 0.1
EXTERNAL_BLOCK_FRAMES = 100

Floats = npt.NDArray[np.float32]
Ints = npt.NDArray[np.int32]


@dataclass(frozen=True)
class Block:
    """Consecutive frames of one acquisition, as NumPy arrays with one row per frame.

    The arrays are views into one buffer per block that the library filled;
    inputs that were not part of the frame read 0.

    Attributes:
        first: number of the first frame, counted from 0 at the acquisition's start.
        rate: frames per second the device ran (NaN when externally timed).
        sensors: (n, 64) float32, sensor k = column k % 8, row k // 8, in volts.
        analog: (n, 4) float32, the analog inputs in volts.
        ports: (n, 2) int32, line levels of digital ports 0 and 1.
        counter: (n,) uint32, the hardware counter.
        trigger: (n,) int32, the trigger word.
    """

    first: int
    rate: float
    sensors: npt.NDArray[np.float32]
    analog: npt.NDArray[np.float32]
    ports: npt.NDArray[np.int32]
    counter: npt.NDArray[np.uint32]
    trigger: npt.NDArray[np.int32]

    @classmethod
    def from_buffers(
        cls, first: int, rate: float, values: Floats, io: Ints
    ) -> "Block":
        """A block over decoded library frames: (n, 68) floats and (n, 4) ints."""
        return cls(
            first=first,
            rate=rate,
            sensors=values[:, 4:],
            analog=values[:, :4],
            ports=io[:, :2],
            counter=io[:, 2].view(np.uint32),
            trigger=io[:, 3],
        )

    @classmethod
    def concatenate(cls, blocks: Iterable["Block"]) -> "Block":
        """One block from consecutive blocks of the same stream."""
        blocks = list(blocks)
        if not blocks:
            raise InvalidArgumentError("No blocks to join.")
        values = np.concatenate([np.hstack((b.analog, b.sensors)) for b in blocks])
        io = np.concatenate(
            [np.column_stack((b.ports, b.counter.view(np.int32), b.trigger)) for b in blocks]
        )
        return cls.from_buffers(blocks[0].first, blocks[0].rate, values, io)

    def __len__(self) -> int:
        return len(self.sensors)

    @property
    def index(self) -> npt.NDArray[np.int64]:
        """(n,) frame numbers since the acquisition's start."""
        return self.first + np.arange(len(self), dtype=np.int64)

    @property
    def time(self) -> npt.NDArray[np.float64]:
        """(n,) seconds since the acquisition's start, from the device's frame period."""
        return self.index / self.rate

    @property
    def readings(self) -> npt.NDArray[np.float32]:
        """(n, 64) sensor readings in the scale of the applications and calibration files."""
        return self.sensors / SENSOR_DIVISOR

    @property
    def grid(self) -> npt.NDArray[np.float32]:
        """(n, 8, 8) sensors as [frame, row, column]."""
        return self.sensors.reshape(len(self), 8, 8)


class Stream:
    """A running acquisition that hands out its frames as Blocks.

    Created by Device.stream, which starts the acquisition; iterating reads
    the device's FIFO without blocking the library and yields a Block once
    `block` frames have arrived (without `block`: a tenth of a second's worth,
    or what came within a quarter of a second when frames are slow).
    Ends after `frames` frames or `duration` seconds, or when closed; closing
    (also by leaving a with block) stops the acquisition.
    """

    def __init__(
        self,
        device: "Device",
        rate: float,
        inputs: Iterable[InputSpec],
        frames: Optional[int] = None,
        duration: Optional[float] = None,
        block: Optional[int] = None,
    ) -> None:
        ids = input_ids(inputs)
        rate = _checked_rate(rate)
        frames = _checked_count(frames, duration)
        block = _checked_block(block)
        self._device = device
        self._closed = True
        words = device.parameter(PARAMETER_WORDS_PER_TRANSFER)
        self._per_read = max(1, words // max(1, frame_words(ids, device.has_port1)))
        self._scratch = _ScratchFrames(words)
        self._got = ctypes.c_int(0)
        self._carry: Optional[Tuple[Floats, Ints]] = None
        self.frames_read = 0
        device._setup_input_frame(ids)
        self.rate: float = device._start(rate)
        self._closed = False
        device._stream_started(self)
        self._frames_left, self._deadline = self._limits(frames, duration)
        self._block = block or self._default_block()
        # A block size of the caller's is kept; the default one adapts.
        self._latency = BLOCK_LATENCY if block is None else math.inf
        self._pause = self._poll_pause()

    # ---- iteration --------------------------------------------------------

    def __iter__(self) -> Iterator[Block]:
        return self

    def __next__(self) -> Block:
        if self._closed:
            raise StopIteration
        try:
            block = self._next_block()
        except BaseException:
            with contextlib.suppress(Exception):
                self.close()
            raise
        if block is None:
            self.close()
            raise StopIteration
        if self._frames_left == 0 or self._expired():
            self.close()
        return block

    def close(self) -> None:
        """Stops the acquisition; frames not yet handed out are dropped."""
        if self._closed:
            return
        self._closed = True
        self._carry = None
        self._device._stream_stopped(self)

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        with contextlib.suppress(Exception):
            self.close()

    # ---- reading ----------------------------------------------------------

    def _next_block(self) -> Optional[Block]:
        want = self._block if self._frames_left is None else min(self._block, self._frames_left)
        values = np.empty((want, FRAME_VALUES), np.float32)
        io = np.empty((want, FRAME_IO_VALUES), np.int32)
        pos = self._read_into(values, io, self._take_carry(values, io))
        if pos == 0:
            return None
        if pos < want:
            values, io = values[:pos].copy(), io[:pos].copy()
        block = Block.from_buffers(self.frames_read, _block_rate(self.rate), values, io)
        self.frames_read += pos
        if self._frames_left is not None:
            self._frames_left -= pos
        return block

    def _read_into(self, values: Floats, io: Ints, pos: int) -> int:
        """Reads until the block is full (or its time is up); returns its frame count."""
        started = time.monotonic()
        while pos < len(values) and not self._expired():
            n = self._read()
            if n:
                pos = self._fill(values, io, pos, *self._scratch.frames(n))
            # A full transfer means more may be waiting: read again at once.
            if pos < len(values) and n < self._per_read:
                if pos and time.monotonic() - started >= self._latency:
                    break
                time.sleep(self._pause)
        return pos

    def _read(self) -> int:
        handle = self._device._handle_for_call()
        check(
            library.TarnKelReadNonBlocking(
                handle, self._scratch.values_address, self._scratch.io_address,
                ctypes.byref(self._got),
            )
        )
        return self._got.value

    def _fill(
        self, values: Floats, io: Ints, pos: int, src_v: Floats, src_i: Ints
    ) -> int:
        take = min(len(src_v), len(values) - pos)
        values[pos : pos + take] = src_v[:take]
        io[pos : pos + take] = src_i[:take]
        # Frames beyond the block start the next one.
        self._carry = (src_v[take:].copy(), src_i[take:].copy()) if take < len(src_v) else None
        return pos + take

    def _take_carry(self, values: Floats, io: Ints) -> int:
        if self._carry is None:
            return 0
        return self._fill(values, io, 0, *self._carry)

    # ---- limits and pacing ------------------------------------------------

    def _limits(
        self, frames: Optional[int], duration: Optional[float]
    ) -> Tuple[Optional[int], Optional[float]]:
        if duration is None:
            return frames, None
        if self.rate > 0:
            return max(1, round(duration * self.rate)), None
        return None, time.monotonic() + duration

    def _expired(self) -> bool:
        return self._deadline is not None and time.monotonic() >= self._deadline

    def _default_block(self) -> int:
        if self.rate <= 0:
            return EXTERNAL_BLOCK_FRAMES
        return max(1, min(int(self.rate * DEFAULT_BLOCK_SECONDS), 1 << 16))

    def _poll_pause(self) -> float:
        # About half the time one transfer's worth of frames takes to arrive.
        if self.rate <= 0:
            return 0.005
        return min(0.01, max(0.0002, self._per_read / self.rate / 2))


class _ScratchFrames:
    """The buffers the library reads into: room for the most frames one read delivers."""

    def __init__(self, frames: int) -> None:
        self._values = (ctypes.c_float * (frames * FRAME_VALUES))()
        self._io = (ctypes.c_int * (frames * FRAME_IO_VALUES))()
        self.values = _floats(self._values).reshape(frames, FRAME_VALUES)
        self.io = _ints(self._io).reshape(frames, FRAME_IO_VALUES)
        self.values_address = ctypes.addressof(self._values)
        self.io_address = ctypes.addressof(self._io)

    def frames(self, n: int) -> Tuple[Floats, Ints]:
        return self.values[:n], self.io[:n]


def _floats(buffer: "ctypes.Array[ctypes.c_float]") -> Floats:
    return np.frombuffer(memoryview(buffer), np.float32)


def _ints(buffer: "ctypes.Array[ctypes.c_int]") -> Ints:
    return np.frombuffer(memoryview(buffer), np.int32)


def _block_rate(rate: float) -> float:
    return rate if rate > 0 else math.nan


def _positive_int(value: object, message: str) -> Optional[int]:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(message)
    return int(value) if value > 0 else None


def _checked_rate(rate: float) -> float:
    if isinstance(rate, bool) or not isinstance(rate, (int, float, np.number)):
        raise TypeError("The frame rate must be a number.")
    rate = float(rate)
    if rate != EXTERNAL and not rate >= 1.0:
        raise InvalidArgumentError("Frame rate must be >= 1.")
    return rate


def _checked_block(block: Optional[int]) -> Optional[int]:
    if block is None:
        return None
    count = _positive_int(block, "The block size must be an integer.")
    if count is None:
        raise InvalidArgumentError("Block size must be > 0.")
    return count


def _checked_count(frames: Optional[int], duration: Optional[float]) -> Optional[int]:
    if frames is not None and duration is not None:
        raise InvalidArgumentError("Give either frames or duration, not both.")
    if duration is not None and not float(duration) > 0:
        raise InvalidArgumentError("Duration must be > 0.")
    if frames is None:
        return None
    count = _positive_int(frames, "The frame count must be an integer.")
    if count is None:
        raise InvalidArgumentError("Frame counter must be > 0.")
    return count


def read_frame_block(handle: int) -> Block:
    """One frame on demand (no acquisition running) as a block of one."""
    values = (ctypes.c_float * FRAME_VALUES)()
    io = (ctypes.c_int * FRAME_IO_VALUES)()
    check(library.TarnKelReadFrame(handle, ctypes.addressof(values), ctypes.addressof(io)))
    return Block.from_buffers(
        0,
        math.nan,
        _floats(values).reshape(1, FRAME_VALUES),
        _ints(io).reshape(1, FRAME_IO_VALUES),
    )
