"""python3 -m tarnkel: versions, and the devices on USB."""

from __future__ import annotations

import sys

import numpy

import tarnkel


def main() -> int:
    print(f"tarnkel {tarnkel.__version__} (NumPy {numpy.__version__})")
    print(f"libtarnkel {tarnkel.api_version}, USB base {tarnkel.usb_base_version()}: "
          f"{tarnkel.library_path}")
    try:
        found = tarnkel.devices()
    except tarnkel.TarnKelError as error:
        print(f"USB scan failed: {error}", file=sys.stderr)
        return 1
    print(f"USB devices: {len(found)}")
    for info in found:
        print(f"  {info.address}  firmware {info.firmware}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
