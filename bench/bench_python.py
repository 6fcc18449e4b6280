#!/usr/bin/env python3
"""Frames per second through tarnkel's Device.stream against the C interface's
own rate (bench_capi_stream) in the same run, and the memory that 10^6 frames
held as Blocks take. Both readers take the applications' 70-input frame from
one kel-sim with the largest FIFO.

    /usr/bin/python3 bench/bench_python.py [--build build]

Reader capacity: the device fills its FIFO at 100000 frames/s for a second and
stops; the reader then empties it as fast as it can. Live: both read a running
acquisition at a rate they can follow.
"""

from __future__ import annotations

import argparse
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
TOP_RATE = 100_000
BACKLOG_SECONDS = 1.0
BACKLOG_FRAMES = 90_000  # fewer than one second brings, so the FIFO never runs dry


def start_sim(build: Path) -> "tuple[subprocess.Popen, int]":
    sim = subprocess.Popen(
        [str(build / "bin" / "kel-sim"), "--listen", "127.0.0.1:0", "--fifo-bytes", str(1 << 24)],
        stdout=subprocess.PIPE,
    )
    assert sim.stdout is not None
    line = sim.stdout.readline().decode()
    match = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
    if not match:
        sim.terminate()
        raise SystemExit(f"kel-sim did not start: {line!r}")
    return sim, int(match.group(1))


def c_rate(build: Path, port: int, rate: int, frames: int, backlog: float) -> float:
    out = subprocess.run(
        [str(build / "bin" / "bench_capi_stream"), "127.0.0.1", str(port), str(rate), str(frames),
         str(backlog)],
        capture_output=True, text=True, check=True,
    ).stdout
    return float(re.search(r"([\d.]+) frames/s", out).group(1))  # type: ignore[union-attr]


def python_rate(dev, rate: int, frames: int, backlog: float) -> float:
    import tarnkel
    from tarnkel._library import library

    with dev.stream(rate, tarnkel.DEFAULT_INPUTS, frames=frames) as stream:
        if backlog:
            time.sleep(backlog)
            # Stopped, the device keeps its frames: only the reader is measured.
            library.TarnKelStopDataAcquisition(dev.handle)
        start = time.perf_counter()
        got = sum(len(block) for block in stream)
        return got / (time.perf_counter() - start)


def rss_bytes() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def held_memory(dev, frames: int, rate: int) -> "tuple[float, float]":
    """Bytes per frame: of the arrays, and of the process's resident set."""
    import tarnkel

    before = rss_bytes()
    blocks = list(dev.stream(rate, tarnkel.DEFAULT_INPUTS, frames=frames))
    grown = rss_bytes() - before
    held = {id(b.sensors.base): b.sensors.base.nbytes for b in blocks}
    held.update({id(b.ports.base): b.ports.base.nbytes for b in blocks})
    assert sum(len(b) for b in blocks) == frames
    return sum(held.values()) / frames, grown / frames


def compare(label: str, rounds: int, c_run, py_run) -> None:
    c_rates, py_rates = [], []
    for _ in range(rounds):
        c_rates.append(c_run())
        py_rates.append(py_run())
    c, py = statistics.median(c_rates), statistics.median(py_rates)
    # Each Python run follows its C run, so the pair saw about the same load.
    paired = statistics.median(p / q for p, q in zip(py_rates, c_rates))
    print(f"{label:<18} C {c:>9.0f} frames/s   Python {py:>9.0f} frames/s   "
          f"ratio {py / c:.2f}, of pairs {paired:.2f}   (medians of {rounds}; "
          f"C {min(c_rates):.0f}..{max(c_rates):.0f}, "
          f"Python {min(py_rates):.0f}..{max(py_rates):.0f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=SOURCE / "build")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--live-rate", type=int, default=50_000)
    parser.add_argument("--hold", type=int, default=1_000_000, help="frames held for memory")
    args = parser.parse_args()
    os.environ.setdefault("TARNKEL_LIBRARY", str(args.build / "lib" / "libtarnkel-1.3.so.1"))
    sys.path.insert(0, str(SOURCE / "python"))
    import tarnkel

    sim, port = start_sim(args.build)
    try:
        with tarnkel.open(f"net/127.0.0.1:{port}") as dev:
            compare("reader capacity", args.rounds,
                    lambda: c_rate(args.build, port, TOP_RATE, BACKLOG_FRAMES, BACKLOG_SECONDS),
                    lambda: python_rate(dev, TOP_RATE, BACKLOG_FRAMES, BACKLOG_SECONDS))
            live = 2 * args.live_rate
            compare(f"live {args.live_rate}/s", args.rounds,
                    lambda: c_rate(args.build, port, args.live_rate, live, 0),
                    lambda: python_rate(dev, args.live_rate, live, 0))
            arrays, resident = held_memory(dev, args.hold, args.live_rate)
            print(f"{args.hold} frames held: {arrays * args.hold / 1e6:.0f} MB of arrays "
                  f"({arrays:.0f} bytes/frame), resident set grew by "
                  f"{resident * args.hold / 1e6:.0f} MB ({resident:.0f} bytes/frame)")
    finally:
        sim.terminate()
        sim.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
