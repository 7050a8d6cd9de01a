#!/usr/bin/env python3
"""The Python module velor_nms against the transfer tool and the C++ session, on the simulator.

1. Line efficiency at 115200 bit/s (simulator --baud 115200 --once --timing): transfers
   from Python (velor_nms.Session.send_file, in a child interpreter) and from the transfer
   tool, taken in turns in the same run, each measured as bench/transfer measures the tool:
   wire time of the block phase / its measured duration, from the simulator's TIMING line.
2. Probes without line emulation: COUNT probes (1.3108) from Python (Session.probe) and the
   same from C++ (velor_probe_bench over TNmsSession::tdProbe), in turns, against one
   simulator.

Run by run.sh; only the standard library and the module are used.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transfer"))
from transfer_bench import BLOCK, Run, exchange_wire_ns  # noqa: E402

PYTHON_SEND = """
import sys, velor_nms
port, path, logs, block = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with velor_nms.Session(port=port, baudrate=115200, log_dir=logs) as s:
    r = s.send_file(path, block_size=block)
sys.exit(r.exit_code)
"""

PYTHON_PROBES = """
import statistics, sys, time, velor_nms
port, count, batch = sys.argv[1], int(sys.argv[2]), 500
with velor_nms.Session(port=port, log_dir=sys.argv[3]) as s:
    s.probe()
    batches = []
    cpu = time.process_time()
    start = batch_start = time.perf_counter()
    for i in range(count):
        s.probe()
        if (i + 1) % batch == 0:
            now = time.perf_counter()
            batches.append(now - batch_start)
            batch_start = now
    wall, cpu = time.perf_counter() - start, time.process_time() - cpu
    batches.sort()
    print("PROBES", count, wall, cpu, batches[len(batches) // 2] * count / batch if batches else wall)
"""


def start_sim(bins, work, *options):
    ports, store = os.path.join(work, "ports"), os.path.join(work, "store")
    os.makedirs(ports, exist_ok=True)
    os.makedirs(store, exist_ok=True)
    sim = subprocess.Popen([os.path.join(bins, "velor-nms-sim"), "--port-dir", ports, "--com", "1",
                            "--store", store, *options], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = sim.stdout.readline().split()
    if not ready or ready[0] != "READY":
        raise RuntimeError(f"simulator did not start: {ready}")
    return sim, ready[1]


def python_transfer(bins, python, module_dir, blocks, seed):
    """One transfer from Python at 115200 bit/s; its line efficiency."""
    work = tempfile.mkdtemp(prefix="velor-pybench-")
    try:
        path = os.path.join(work, "fw.bin")
        with open(path, "wb") as f:
            import random
            f.write(random.Random(seed).randbytes(blocks * BLOCK))
        sim, port = start_sim(bins, work, "--once", "--timing", "--baud", "115200")
        try:
            env = dict(os.environ, PYTHONPATH=module_dir)
            code = subprocess.run([python, "-c", PYTHON_SEND, port, path, work, str(BLOCK)], env=env).returncode
            if code != 0:
                raise RuntimeError(f"the Python transfer ended with {code}")
            out, _ = sim.communicate(timeout=30)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.wait()
        timing = {}
        for line in out.splitlines():
            if line.startswith("TIMING "):
                timing = {k: float(v) for k, v in (w.split("=") for w in line.split()[1:])}
        phase = timing["block_end_ns"] - timing["block_start_ns"]
        return timing["blocks"] * exchange_wire_ns(BLOCK, 115200, False) / phase
    finally:
        shutil.rmtree(work, ignore_errors=True)


def probes(bins, python, module_dir, count, repeat):
    work = tempfile.mkdtemp(prefix="velor-pybench-")
    sim, port = start_sim(bins, work)
    try:
        env = dict(os.environ, PYTHONPATH=module_dir)
        cpp, py = [], []
        for _ in range(repeat):
            for name, cmd, into in (("C++", [os.path.join(bins, "velor_probe_bench"), port, str(count)], cpp),
                                    ("Python", [python, "-c", PYTHON_PROBES, port, str(count), work], py)):
                out = subprocess.run(cmd, env=env, capture_output=True, text=True)
                line = [x for x in out.stdout.splitlines() if x.startswith("PROBES ")]
                if out.returncode != 0 or not line:
                    raise RuntimeError(f"{name} probes failed ({out.returncode}): {out.stderr.strip()}")
                into.append([float(x) for x in line[0].split()[2:5]])
        return cpp, py
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="folder of velor-nms-transfer, velor-nms-sim, velor_probe_bench")
    ap.add_argument("--module", required=True, help="folder of the built module velor_nms")
    ap.add_argument("--python", default="/usr/bin/python3", help="the interpreter the module was built for")
    ap.add_argument("--repeat", type=int, default=3, help="transfers of each side (medians compared)")
    ap.add_argument("--probe-repeat", type=int, default=9,
                    help="probe runs of each side: a shared machine's noise needs more")
    ap.add_argument("--only", default="efficiency,probes", help="comma-separated parts: efficiency, probes")
    ap.add_argument("--blocks", type=int, default=400, help="blocks of a transfer at 115200 bit/s")
    ap.add_argument("--probes", type=int, default=10000, help="probes of each side in one run")
    args = ap.parse_args()
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at start")

    parts = set(args.only.split(","))
    if "efficiency" in parts:
        efficiency(args)
    if "probes" in parts:
        probe_figures(args)
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")


def efficiency(args):
    print(f"\n== Line efficiency at 115200 bit/s, {args.blocks} blocks of {BLOCK} bytes, local "
          f"(tool and Python in turns)")
    tool, py = [], []
    for r in range(args.repeat):
        tool.append(Run(args.bin, args.blocks * BLOCK, baud=115200, seed=r + 1).execute().check().efficiency())
        py.append(python_transfer(args.bin, args.python, args.module, args.blocks, r + 1))
    t, p = statistics.median(tool), statistics.median(py)
    print(f"transfer tool : median {t:.4f}  runs " + " ".join(f"{x:.4f}" for x in tool))
    print(f"Python module : median {p:.4f}  runs " + " ".join(f"{x:.4f}" for x in py))
    print(f"Python / tool : {p / t:.4f} ({(p - t) / t * 100:+.2f} %; within 1 %: "
          f"{'yes' if abs(p - t) <= 0.01 * t else 'no'})")


def probe_figures(args):
    print(f"\n== {args.probes} probes without line emulation (C++ and Python in turns)")
    cpp, py = probes(args.bin, args.python, args.module, args.probes, args.probe_repeat)
    # Other processes on a shared machine stretch a run by up to ten times (a probe is a few
    # tens of microseconds of two threads and the simulator), in bursts. Each run therefore
    # also times its probes in batches of 500: the median batch, times the batches, is the run
    # with the bursts left out. The process's CPU time over the probes (all its threads) is the
    # cost that no waiting for a CPU inflates. Each figure is the median over the runs.
    figures = {}
    for name, runs in (("C++ (TNmsSession::tdProbe)", cpp), ("Python (Session.probe)    ", py)):
        wall, cpu, batch = (statistics.median(r[i] for r in runs) for i in range(3))
        figures[name] = (wall, cpu, batch)
        print(f"{name}: batch median {batch:.3f} s = {batch / args.probes * 1e6:.1f} us/probe; CPU {cpu:.3f} s = "
              f"{cpu / args.probes * 1e6:.1f} us/probe; whole run {wall:.3f} s  runs "
              + " ".join(f"{r[0]:.3f}" for r in runs))
    (cw, cc, cb), (pw, pc, pb) = figures.values()
    for what, c, p in (("batch median", cb, pb), ("CPU", cc, pc), ("whole run", cw, pw)):
        print(f"Python / C++ ({what}): {p / c:.4f} ({(p - c) / c * 100:+.2f} %; within 10 %: "
              f"{'yes' if abs(p - c) <= 0.1 * c else 'no'})")

if __name__ == "__main__":
    try:
        main()
    except RuntimeError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        sys.exit(1)
