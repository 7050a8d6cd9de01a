#!/usr/bin/env python3
"""Fleet jobs at speed and at scale: velor-nms-fleet against simulators with many stations.

Three measurements, each against fresh simulators (velor-nms-sim --station ...):

  lines16   16 lines with one station each, at an emulated 115200 bit/s: the whole job's
            time against the slowest of the same 16 stations run alone (one-station jobs).
  oneline8  8 stations behind one local modem (one line), at 115200 bit/s: the job's time
            against the sum of the 8 stations run alone.
  scale     N stations on N/20 lines (20 stations behind each simulated local modem), 1 KiB
            files, no line emulation, for N = 100 and 1000: the job's time, the fleet tool's
            own CPU (user + system of its process, rusage) as a share of that time, and its
            peak memory (maximum resident set), planned, journaled and reported (--report).

Only the standard library is used. See docs/performance.md.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Sim:
    """One simulator (one line) with `stations` remote stations of its own."""

    def __init__(self, bin_dir, folder, com, stations, baud):
        self.port = os.path.join(folder, "ports", "COM%d" % com)
        args = [os.path.join(bin_dir, "velor-nms-sim"), "--port-dir", os.path.join(folder, "ports"),
                "--com", str(com), "--store", os.path.join(folder, "store%d" % com), "--seed", "1"]
        if baud:
            args += ["--baud", str(baud)]
        for address in stations:
            args += ["--station", str(address)]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("READY "):
            raise RuntimeError("simulator did not start: " + line)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)


def run_job(bin_dir, folder, name, job):
    """Runs the job; (seconds, cpu seconds, max rss KiB, exit code)."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(job, f)
    env = dict(os.environ, VELOR_NMS_LOG_DIR=os.path.join(folder, "logs"))
    start = time.monotonic()
    process = subprocess.Popen([os.path.join(bin_dir, "velor-nms-fleet"), "run", path, "--restart",
                                "--report", path + ".report"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s ended with %d: %s" % (name, code, process.stderr.read().decode()))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, code


def station(name, port, daddr):
    return {"name": name, "port": port, "daddr": daddr}


def lines16(bin_dir, folder, size):
    sims = [Sim(bin_dir, folder, 10 + i, [5], 115200) for i in range(16)]
    try:
        stations = [station("S%d" % i, sims[i].port, 5) for i in range(16)]
        alone = [run_job(bin_dir, folder, "alone%d.json" % i,
                         {"firmware": {"file": "fw.bin"}, "stations": [s]})[0] for i, s in enumerate(stations)]
        whole = run_job(bin_dir, folder, "lines16.json",
                        {"firmware": {"file": "fw.bin"}, "stations": stations, "max_lines": 16})[0]
    finally:
        for sim in sims:
            sim.stop()
    print("lines16: %d stations on 16 lines, %d KiB at 115200 bit/s: job %.2f s, slowest alone %.2f s, "
          "ratio %.3f (target <= 1.10)" % (16, size // 1024, whole, max(alone), whole / max(alone)))


def oneline8(bin_dir, folder, size):
    addresses = list(range(1, 9))
    sim = Sim(bin_dir, folder, 40, addresses, 115200)
    try:
        stations = [station("R%d" % a, sim.port, a) for a in addresses]
        alone = [run_job(bin_dir, folder, "one%d.json" % a, {"firmware": {"file": "fw.bin"}, "stations": [s]})[0]
                 for a, s in zip(addresses, stations)]
        whole = run_job(bin_dir, folder, "oneline8.json", {"firmware": {"file": "fw.bin"}, "stations": stations})[0]
    finally:
        sim.stop()
    print("oneline8: 8 stations behind one line, %d KiB at 115200 bit/s: job %.2f s, sum alone %.2f s, "
          "ratio %.3f (target <= 1.05)" % (size // 1024, whole, sum(alone), whole / sum(alone)))


def scale(bin_dir, folder, count):
    per_line = 20
    lines = count // per_line
    sims = [Sim(bin_dir, folder, 100 + i, range(1, per_line + 1), 0) for i in range(lines)]
    try:
        stations = [station("L%d-%d" % (i, a), sims[i].port, a) for i in range(lines)
                    for a in range(1, per_line + 1)]
        seconds, cpu, rss, _ = run_job(bin_dir, folder, "scale%d.json" % count,
                                       {"firmware": {"file": "small.bin"}, "stations": stations, "max_lines": 50})
    finally:
        for sim in sims:
            sim.stop()
    print("scale: %d stations on %d lines, 1 KiB, no line emulation: job %.2f s, fleet CPU %.2f s = %.1f %% "
          "of the job's time, peak memory %.1f MiB" % (count, lines, seconds, cpu, 100 * cpu / seconds, rss / 1024))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder of velor-nms-fleet and velor-nms-sim")
    parser.add_argument("--size", type=int, default=32768, help="firmware size for lines16 and oneline8")
    parser.add_argument("--only", choices=["lines16", "oneline8", "scale"], action="append")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="velor-fleet-bench-")
    try:
        os.makedirs(os.path.join(folder, "ports"))
        rng = random.Random(1)
        with open(os.path.join(folder, "fw.bin"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(args.size)))
        with open(os.path.join(folder, "small.bin"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(1024)))
        only = args.only or ["lines16", "oneline8", "scale"]
        if "lines16" in only:
            lines16(args.bin, folder, args.size)
        if "oneline8" in only:
            oneline8(args.bin, folder, args.size)
        if "scale" in only:
            for count in (100, 1000):
                scale(args.bin, folder, count)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
