#!/usr/bin/env python3
"""kel-cli stream against the device model's own streaming limit, in one run.

Starts kel-sim (live signals, 64 KiB FIFO) on a free loopback port, runs
bench_device's BM_AppFrameMaxRate (the anchor: the highest rate of the
70-input frame that the device class streams 3 s without overflow), then
finds the same limit for `kel-cli stream` to HDF5 and to CSV by the same
bisection (1000 to 100000 frames/s, to 250 frames/s, each rate tried twice),
and prints ours, the anchor and the ratio. The anchor is measured before and
after ours and the ratio taken against their mean: on a shared machine the
limit drifts with the load, and the two anchors show by how much.
Then the CPU time per frame of kel-cli (user + system, from the child's
resource usage) and the file size per 10^6 frames, HDF5 with and without
compression and CSV, from a second kel-sim with a FIFO of 16 MiB, so that a
stall of the machine cannot end those runs early.

Usage: bench/bench_cli.py [BUILD_DIR]   (default: build)
"""
import json
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
BIN = os.path.join(BUILD, "bin")
SECONDS_PER_RATE = 3.0
LOW, HIGH, RESOLUTION = 1000.0, 100000.0, 250.0


def start_sim(*flags):
    sim = subprocess.Popen([os.path.join(BIN, "kel-sim"), "--listen", "127.0.0.1:0", *flags],
                           stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    port = re.search(r"127\.0\.0\.1:(\d+)", line).group(1)
    return sim, "net/127.0.0.1:" + port


def anchor():
    out = subprocess.run([os.path.join(BIN, "bench_device"),
                          "--benchmark_filter=BM_AppFrameMaxRate", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["max_frames_per_s"]


def stream(device, rate, seconds, path, extra=()):
    """Exit status, CPU seconds of kel-cli, stderr."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run([os.path.join(BIN, "kel-cli"), "stream", device, "--rate", str(rate),
                          "--duration", str(seconds), "-o", path, *extra],
                         capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if run.returncode not in (0, 1) or (run.returncode == 1 and "FIFO overflow" not in run.stderr):
        sys.exit("kel-cli failed: " + run.stderr)
    return run.returncode, cpu, run.stderr


def max_rate(device, path):
    def streams(rate):
        return any(stream(device, rate, SECONDS_PER_RATE, path)[0] == 0 for _ in range(2))

    good, bad = LOW, HIGH
    if not streams(good):
        return 0.0
    while bad - good > RESOLUTION:
        mid = (good + bad) / 2
        if streams(mid):
            good = mid
        else:
            bad = mid
    return good


def per_frame(device, path, frames, rate, extra=()):
    status, cpu, err = stream(device, rate, frames / rate, path, extra)
    written = int(re.search(r"(\d+) frames written", err).group(1))
    if status != 0 or written != frames:
        sys.exit("kel-cli did not stream %d frames: %s" % (frames, err))
    return cpu / frames, os.path.getsize(path) * 1e6 / frames


def main():
    sim, device = start_sim()
    large, large_device = start_sim("--fifo-bytes", str(16 << 20))
    work = tempfile.mkdtemp()
    h5, csv = os.path.join(work, "bench.h5"), os.path.join(work, "bench.csv")
    try:
        before = anchor()
        ours = {name: max_rate(device, path) for name, path in (("hdf5", h5), ("csv", csv))}
        after = anchor()
        limit = (before + after) / 2
        print("anchor: bench_device BM_AppFrameMaxRate  %8.0f frames/s (before %.0f, after %.0f)"
              % (limit, before, after))
        for name, rate in ours.items():
            print("kel-cli stream to %-4s                 %8.0f frames/s  ratio %.2f"
                  % (name, rate, rate / limit))
        device = large_device
        frames, rate = 100000, 10000.0
        print("per frame, %d frames at %.0f frames/s of the 70-input frame:" % (frames, rate))
        for name, path, extra in (("hdf5, compression 4 (default)", h5, ()),
                                  ("hdf5, compression 0", h5, ("--compression", "0")),
                                  ("csv", csv, ())):
            cpu, size = per_frame(device, path, frames, rate, extra)
            print("  %-30s CPU %5.1f us/frame   %7.1f MB per 10^6 frames"
                  % (name, cpu * 1e6, size / 1e6))
    finally:
        for server in (sim, large):
            server.terminate()
            server.wait()
        for path in (h5, csv):
            if os.path.exists(path):
                os.remove(path)
        os.rmdir(work)


if __name__ == "__main__":
    main()
