#!/usr/bin/env python3
"""Captures a few seconds from a TarnKEL device and saves a picture: the 8 x 8
sensors of the last frame as a heat map, and the busiest sensors over time.

    build/bin/kel-sim &
    python3 python/examples/capture_heatmap.py net/127.0.0.1:10001 -o capture.png

With --calibration FILE the sensors are shown calibrated, in the file's unit.
"""

from __future__ import annotations

import argparse
import sys

import matplotlib

matplotlib.use("Agg")  # draws into the file, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import tarnkel  # noqa: E402

COLUMNS = "ABCDEFGH"


def sensor_name(k: int) -> str:
    return f"{COLUMNS[k % 8]}{k // 8 + 1}"


def capture(address: str, seconds: float, rate: float) -> tarnkel.Block:
    with tarnkel.open(address) as dev:
        print(f"{dev.identifier}: {dev.serial}, firmware {dev.firmware}")
        blocks = list(dev.stream(rate, ["sensors", "analog"], duration=seconds))
    return tarnkel.Block.concatenate(blocks)


def draw(block: tarnkel.Block, values: np.ndarray, unit: str, path: str) -> None:
    figure, (grid, trace) = plt.subplots(
        1, 2, figsize=(11, 4.2), gridspec_kw={"width_ratios": [1, 1.6]}, layout="constrained"
    )
    image = grid.imshow(values[-1].reshape(8, 8), cmap="viridis", origin="upper")
    grid.set_xticks(range(8), list(COLUMNS))
    grid.set_yticks(range(8), [str(r) for r in range(1, 9)])
    grid.set_title(f"Last frame (t = {block.time[-1]:.2f} s)")
    figure.colorbar(image, ax=grid, label=f"sensor value ({unit})")

    # The four sensors that changed most during the capture.
    busiest = np.argsort(values.std(axis=0))[-4:][::-1]
    for k in busiest:
        trace.plot(block.time, values[:, k], label=f"Sensor {sensor_name(k)}")
    trace.set_xlabel("time (s)")
    trace.set_ylabel(f"sensor value ({unit})")
    trace.set_title(f"{len(block)} frames at {block.rate:g} frames/s")
    trace.legend(loc="best", framealpha=0.9)
    trace.grid(alpha=0.3)
    figure.savefig(path, dpi=100)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", default="net/127.0.0.1:10001")
    parser.add_argument("-s", "--seconds", type=float, default=2.0)
    parser.add_argument("-r", "--rate", type=float, default=200.0, help="frames per second")
    parser.add_argument("-c", "--calibration", help="a .kelcal3 file to apply")
    parser.add_argument("-o", "--output", default="tarnkel-capture.png")
    args = parser.parse_args()

    block = capture(args.address, args.seconds, args.rate)
    if args.calibration:
        calibration = tarnkel.Calibration.load(args.calibration)
        values, unit = calibration.apply(block.readings), calibration.unit
    else:
        values, unit = block.sensors, "V"
    draw(block, values, unit, args.output)
    print(f"{len(block)} frames, picture in {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
