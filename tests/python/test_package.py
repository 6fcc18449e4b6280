"""The package as users get it: cmake --install, pip into a venv, the module's
main and the example program."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import BUILD_DIR, SOURCE_DIR


def run(command: List[str], env: Dict[str, str], cwd: Path) -> str:
    result = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def clean_environment(**extra: str) -> Dict[str, str]:
    """Without the variables ctest sets, so the package must find things itself."""
    env = {k: v for k, v in os.environ.items() if k not in ("TARNKEL_LIBRARY", "PYTHONPATH")}
    env.update(extra)
    return env


def test_cmake_install_gives_a_package_that_finds_the_installed_library(tmp_path):
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    run([cmake, "--install", str(BUILD_DIR), "--prefix", str(tmp_path / "installed")],
        dict(os.environ), tmp_path)
    # The prefix can move as a whole.
    prefix = (tmp_path / "installed").rename(tmp_path / "moved")
    [package] = prefix.glob("lib/python3*/*-packages/tarnkel")
    env = clean_environment(PYTHONPATH=str(package.parent))
    out = run([sys.executable, "-c", "import tarnkel; print(tarnkel.library_path)"], env, tmp_path)
    assert Path(out.strip()).resolve().is_relative_to(prefix.resolve())
    out = run([sys.executable, "-m", "tarnkel"], env, tmp_path)
    assert "libtarnkel 1.3, USB base 1.2" in out


def test_pip_installs_offline_into_a_venv(tmp_path):
    source = tmp_path / "python"
    shutil.copytree(SOURCE_DIR / "python", source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    venv = tmp_path / "venv"
    env = clean_environment(TARNKEL_LIBRARY=os.environ.get("TARNKEL_LIBRARY", ""))
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], env, tmp_path)
    python = str(venv / "bin" / "python")
    run([python, "-m", "pip", "install", "-q", "--no-index", "--no-build-isolation",
         str(source)], env, tmp_path)
    out = run([python, "-c", "import tarnkel; print(tarnkel.__file__)"], env, tmp_path)
    assert Path(out.strip()).is_relative_to(venv)


def test_example_captures_from_the_simulator_and_saves_a_png(sim, tmp_path):
    pytest.importorskip("matplotlib")
    picture = tmp_path / "capture.png"
    out = run([sys.executable, str(SOURCE_DIR / "python" / "examples" / "capture_heatmap.py"),
               sim.address, "--seconds", "0.5", "--rate", "100", "-o", str(picture)],
              dict(os.environ), tmp_path)
    assert "50 frames" in out
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_import_names_what_it_tried_and_checks_the_api_version(tmp_path):
    env = clean_environment(TARNKEL_LIBRARY=str(tmp_path / "libtarnkel-1.3.so.1"),
                            PYTHONPATH=str(SOURCE_DIR / "python"))
    result = subprocess.run([sys.executable, "-c", "import tarnkel"], env=env, cwd=tmp_path,
                            capture_output=True, text=True)
    assert result.returncode != 0
    assert "libtarnkel-1.3.so.1 not found; set TARNKEL_LIBRARY" in result.stderr

    from tarnkel import _library

    class Library:
        def __init__(self, version: bytes) -> None:
            self.TarnKelGetApiVersion = lambda buffer: setattr(buffer, "value", version)

    assert _library._check_version(Library(b"1.4"), "lib") == "1.4"
    for version in (b"2.0", b"1.2", b"x"):
        with pytest.raises(ImportError, match="this package needs 1.3 or a later 1.x"):
            _library._check_version(Library(version), "lib")
