"""Fixtures: kel-sim on a free loopback port, and the paths ctest hands over."""

from __future__ import annotations

import os
import re
import selectors
import subprocess
import time
from pathlib import Path
from typing import Iterator, List

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("TARNKEL_BUILD_DIR", SOURCE_DIR / "build"))
LISTENING = re.compile(rb"listening on (\S+):(\d+),")


def program(variable: str, default: Path) -> Path:
    path = Path(os.environ.get(variable, default))
    if not path.is_file():
        pytest.skip(f"{path} is not built (set {variable})")
    return path


class Simulator:
    """A kel-sim process listening on loopback on a port the system picked."""

    def __init__(self, flags: List[str], host: str = "127.0.0.1") -> None:
        executable = program("KEL_SIM", BUILD_DIR / "bin" / "kel-sim")
        self.process = subprocess.Popen(
            [str(executable), "--listen", f"{host}:0", *flags], stdout=subprocess.PIPE
        )
        self.host = host
        self.port = self._wait_for_port(deadline=time.monotonic() + 10)

    def _wait_for_port(self, deadline: float) -> int:
        assert self.process.stdout is not None
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        seen = b""
        while time.monotonic() < deadline:
            if selector.select(timeout=deadline - time.monotonic()):
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    break
                seen += chunk
                match = LISTENING.search(seen)
                if match:
                    return int(match.group(2))
        self.stop()
        raise RuntimeError(f"kel-sim did not start: {seen!r}")

    @property
    def address(self) -> str:
        return f"net/{self.host}:{self.port}"

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if self.process.stdout is not None:
            self.process.stdout.close()


@pytest.fixture(scope="module")
def start_sim() -> Iterator:
    """Starts simulators with the given flags; all of them stop after the module."""
    started: List[Simulator] = []

    def start(*flags: str, host: str = "127.0.0.1") -> Simulator:
        sim = Simulator(list(flags), host)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture(scope="module")
def sim(start_sim) -> Simulator:
    return start_sim()
