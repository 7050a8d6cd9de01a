"""The device simulator on a pseudo-terminal for the tests of the Python module.

The module comes from PYTHONPATH (build/python) and the simulator from VELOR_BIN_DIR
(build/bin), as ctest sets them.
"""
import os
import signal
import subprocess
from pathlib import Path

import pytest


def bin_dir() -> Path:
    return Path(os.environ.get("VELOR_BIN_DIR", Path(__file__).resolve().parents[2] / "build" / "bin"))


class Simulator:
    """velor-nms-sim serving on <tmp>/ports/COM1 until stopped; its output lines are read
    as the test asks for them."""

    def __init__(self, tmp: Path, *options: str):
        self.store = tmp / "store"
        self.store.mkdir(exist_ok=True)
        self.definitions = tmp / "defs.xml"
        argv = [str(bin_dir() / "velor-nms-sim"), "--port-dir", str(tmp / "ports"), "--com", "1",
                "--store", str(self.store), "--seed", "1", "--values", "builtin",
                "--write-definitions", str(self.definitions), *options]
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = self.process.stdout.readline().split()
        assert ready and ready[0] == "READY", f"the simulator did not start: {ready}"
        self.port = ready[1]

    def line(self, prefix: str) -> str:
        """The next output line that starts with prefix (a verdict, HELD ...)."""
        for line in self.process.stdout:
            if line.startswith(prefix):
                return line.strip()
        raise AssertionError(f"the simulator ended without a line {prefix!r}")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.process.stdout.close()


@pytest.fixture
def start_sim(tmp_path):
    started = []

    def start(*options: str) -> Simulator:
        sim = Simulator(tmp_path, *options)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def firmware(tmp_path) -> Path:
    """A file of 10 blocks of the simulator's largest block size (249 bytes) and a bit."""
    path = tmp_path / "fw.bin"
    path.write_bytes(bytes((i * 7 + 3) % 256 for i in range(249 * 10 + 17)))
    return path
