#!/usr/bin/env python3
"""End-to-end figures of velor-nms-transfer against velor-nms-sim on a pseudo-terminal.

Every run starts the real simulator (--once --timing, optionally --baud and --delay-id),
waits for its READY line, runs the real tool on the simulator's port with
VELOR_NMS_PORT_DIR and VELOR_NMS_LOG_DIR in a fresh temporary folder, time-stamps the tool's
progress lines as they arrive, takes the tool's CPU time and peak resident memory from GNU
time, samples its threads' CPU time from /proc at chosen progress lines, and reads the
simulator's TIMING line (the block phase and its exchange times, taken from the
tool's own traffic). The simulator and this script both use the monotonic clock, so their
moments can be set against each other.

Line efficiency = wire time of the block phase / its measured duration, where the wire time
of one block exchange is (21 + B + 16 * hops) bytes of 10 bits at the emulated rate (a
request of 21 + B bytes, one 16-byte ACK from the local modem and one more for a remote
destination).

Only the standard library is used. See docs/performance.md.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BLOCK = 249
FRAME_OVERHEAD = 21  # start byte, length, header, SETVAL, DataLength, NMS id, CRC, block number, frame CRC
ACK_BYTES = 16
MAX_BLOCKS = 65536


def wire_ns(n_bytes, baud):
    return n_bytes * 10 * 1_000_000_000 / baud


def exchange_wire_ns(block, baud, remote):
    return wire_ns(FRAME_OVERHEAD + block + ACK_BYTES * (2 if remote else 1), baud)


def thread_cpu_ns(pid):
    """CPU time of every thread of `pid` so far (ns, from schedstat), and its context switches."""
    cpu = 0
    switches = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    cpu += int(f.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
    except FileNotFoundError:
        return None
    return cpu, switches


class Run:
    """One transfer: simulator and tool, with everything measured about it."""

    def __init__(self, bins, size, baud=0, daddr=0, block=BLOCK, sim_args=(), samples=None, seed=1):
        self.bins, self.size, self.baud, self.daddr, self.block = bins, size, baud, daddr, block
        self.sim_args, self.seed = list(sim_args), seed
        # samples: {name: (line prefix, delay in s)} -> CPU sample of the tool that long after
        # the first progress line starting with the prefix arrived.
        self.sample_plan = samples or {}
        self.samples = {}
        self.lines = []  # (monotonic ns, text)
        self.finished_ns = None
        self._timers = []

    def execute(self):
        work = tempfile.mkdtemp(prefix="velor-bench-")
        try:
            return self._execute(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def _execute(self, work):
        ports, store, logs = (os.path.join(work, d) for d in ("ports", "store", "logs"))
        for d in (ports, store, logs):
            os.mkdir(d)
        path = os.path.join(work, "fw.bin")
        rng = random.Random(self.seed)
        with open(path, "wb") as f:
            for offset in range(0, self.size, 1 << 20):
                f.write(rng.randbytes(min(1 << 20, self.size - offset)))

        sim_cmd = [os.path.join(self.bins, "velor-nms-sim"), "--port-dir", ports, "--com", "1", "--store", store,
                   "--once", "--timing", *self.sim_args]
        if self.baud:
            sim_cmd += ["--baud", str(self.baud)]
        sim = subprocess.Popen(sim_cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            ready = sim.stdout.readline()
            if not ready.startswith("READY "):
                raise RuntimeError(f"simulator did not start: {ready!r}")
            env = dict(os.environ, VELOR_NMS_PORT_DIR=ports, VELOR_NMS_LOG_DIR=logs)
            # GNU time runs the tool as its own child and reports the tool's rusage. Reaping
            # the tool here would not do: a child forked from this script carries the
            # script's memory until it executes the tool, and its peak RSS counts that.
            usage_file = os.path.join(work, "usage")
            cmd = ["/usr/bin/time", "-f", "%M %U %S", "-o", usage_file,
                   os.path.join(self.bins, "velor-nms-transfer"), f"local_filename={path}", "comport=1",
                   f"block_size={self.block}", f"daddr={self.daddr}"]
            if self.baud:
                cmd.append(f"baudrate={self.baud}")
            self.spawn_ns = time.monotonic_ns()
            tool = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            reader = threading.Thread(target=self._read_progress, args=(tool,))
            reader.start()
            err = tool.stderr.read()
            tool.wait()
            self.exit_ns = time.monotonic_ns()
            reader.join()
            for t in list(self._timers):
                t.join()
            self.code = tool.returncode
            self.stderr = err.decode(errors="replace")
            with open(usage_file) as f:
                # A first line "Command exited with non-zero status N" may come before.
                fields = f.read().strip().splitlines()[-1].split()
            self.maxrss_kib = int(fields[0])
            self.cpu_s = float(fields[1]) + float(fields[2])
            self.wall_ns = self.exit_ns - self.spawn_ns
            if self.code != 0:
                sim.send_signal(signal.SIGTERM)
            out, _ = sim.communicate(timeout=30)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.wait()
        self.sim_lines = out.splitlines()
        self.timing = {}
        for line in self.sim_lines:
            if line.startswith("TIMING "):
                self.timing = {k: float(v) for k, v in (w.split("=") for w in line.split()[1:])}
        self.stored = any(line.startswith("STORED ") for line in self.sim_lines)
        return self

    def _read_progress(self, tool):
        fired = set()
        buffer = b""
        fd = tool.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            now = time.monotonic_ns()
            if not chunk:
                break
            buffer += chunk
            *complete, buffer = buffer.split(b"\r\n")
            for raw in complete:
                text = raw.decode(errors="replace").strip()
                if not text:
                    continue
                self.lines.append((now, text))
                for name, (prefix, delay) in self.sample_plan.items():
                    if name not in fired and text.startswith(prefix):
                        fired.add(name)
                        t = threading.Timer(delay, self._sample, args=(tool.pid, name))
                        self._timers.append(t)
                        t.start()
            if b"[Finished]" in buffer and self.finished_ns is None:
                self.finished_ns = now

    def _sample(self, time_pid, name):
        # The tool is the one child of GNU time.
        try:
            with open(f"/proc/{time_pid}/task/{time_pid}/children") as f:
                pid = int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            return
        self.samples[name] = (time.monotonic_ns(), thread_cpu_ns(pid))

    # ---- derived figures

    def line_ns(self, prefix, last=False):
        hits = [t for t, text in self.lines if text.startswith(prefix)]
        if not hits:
            return None
        return hits[-1] if last else hits[0]

    def phase_ns(self):
        return self.timing["block_end_ns"] - self.timing["block_start_ns"]

    def efficiency(self):
        blocks = self.timing["blocks"]
        return blocks * exchange_wire_ns(self.block, self.baud, self.daddr != 0) / self.phase_ns()

    def efficiency_without_sim(self):
        # The simulator's own lateness in sending the answers is a cost of the emulation (a
        # process that waits for a CPU on a busy machine), not of the line or the tool.
        blocks = self.timing["blocks"]
        return (blocks * exchange_wire_ns(self.block, self.baud, self.daddr != 0)
                / (self.phase_ns() - self.timing["late_sum_us"] * 1e3))

    def cpu_between(self, a, b):
        if self.samples.get(a, (0, None))[1] is None or self.samples.get(b, (0, None))[1] is None:
            nan = float("nan")  # the tool was not found at a sampling moment
            return nan, nan, nan
        (ta, (ca, sa)), (tb, (cb, sb)) = self.samples[a], self.samples[b]
        return (cb - ca) / (tb - ta), (sb - sa) / ((tb - ta) / 1e9), (tb - ta) / 1e9

    def check(self, want_code=0):
        if self.code != want_code:
            raise RuntimeError(f"tool exit code {self.code} (wanted {want_code}): {self.stderr.strip()}\n"
                               + "\n".join(text for _, text in self.lines[-5:]) + "\n" + "\n".join(self.sim_lines))
        return self


def median(values):
    return statistics.median(values) if values else float("nan")


def fmt_ms(ns):
    return f"{ns / 1e6:8.1f} ms"


def timer_oversleep(count=300, period_s=0.01):
    """How late this machine wakes a sleeping process: p50, p99 and largest oversleep of
    `count` sleeps of `period_s`, in ms, and the share over 5 ms. A virtual machine on a
    busy host wakes its idle CPUs late now and then; such a machine shows it here, and the
    same delays then appear in the exchanges of the tool and of the simulator alike."""
    late = []
    for _ in range(count):
        t = time.monotonic_ns()
        time.sleep(period_s)
        late.append((time.monotonic_ns() - t) / 1e6 - period_s * 1e3)
    late.sort()
    over = sum(1 for x in late if x > 5.0) / len(late)
    return late[len(late) // 2], late[min(len(late) - 1, int(len(late) * 0.99))], late[-1], over


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="folder of velor-nms-transfer and velor-nms-sim")
    ap.add_argument("--repeat", type=int, default=3, help="runs per line-rate figure (median shown)")
    ap.add_argument("--only", default="efficiency,rate,cpu,memory,fixed",
                    help="comma-separated parts: efficiency, rate, cpu, memory, fixed")
    ap.add_argument("--wait-s", type=float, default=10.0, help="delay of the missing-block answer in the CPU part")
    ap.add_argument("--noise", default="",
                    help="simulator fault options for the line-efficiency runs, a noisy line: "
                         "for example '--stray-start 10' (a lone start byte before every 10th answer)")
    args = ap.parse_args()
    parts = set(args.only.split(","))
    bins = args.bin
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at start")
    p50, p99, worst, over = timer_oversleep()
    print(f"machine: a 10 ms sleep wakes late by p50 {p50:.2f} ms, p99 {p99:.2f} ms, at most {worst:.1f} ms; "
          f"{over * 100:.1f} % of them by more than 5 ms")

    # ------------------------------------------------------------------ line efficiency
    eff_runs = {}
    if "efficiency" in parts or "cpu" in parts or "fixed" in parts:
        plan = [(9600, 20), (115200, 400), (256000, 400)]
        if "efficiency" not in parts:
            plan = [(115200, 400)]
        noise = args.noise.split()
        print("\n== Line efficiency (simulator --baud, block 249 bytes; wire time / measured block phase)"
              + (f", noise: {args.noise}" if noise else ""))
        print(f"{'baud':>7} {'dest':>6} {'blocks':>6} {'wire':>11} {'measured':>11} {'efficiency':>10} "
              f"{'w/o sim late':>12} {'turnaround p50/p99':>19} {'sim late p50/p99':>17}  runs")
        for baud, blocks in plan:
            for daddr in (0, 5):
                runs = []
                for r in range(args.repeat):
                    run = Run(bins, blocks * BLOCK, baud=baud, daddr=daddr, seed=r + 1, sim_args=noise,
                              samples={"blocks0": ("[Sending file blocks...]", 0.0),
                                       "blocks1": ("[Re-sending missing file blocks...]", 0.0)}).execute().check()
                    runs.append(run)
                eff_runs[(baud, daddr)] = runs
                for r in runs:
                    # The simulator counts the bytes that went over its line; they must be
                    # those of the formula, or the wire time is not what was emulated.
                    expected = r.timing["blocks"] * (FRAME_OVERHEAD + BLOCK + ACK_BYTES * (2 if daddr else 1))
                    # Noise bytes are counted with the answers but are no part of the formula.
                    if r.timing["block_bytes"] != expected and not noise:
                        print(f"warning: {r.timing['block_bytes']:.0f} bytes on the line, formula {expected:.0f}")
                effs = [r.efficiency() for r in runs]
                best = sorted(runs, key=lambda r: r.efficiency())[len(runs) // 2]
                wire = blocks * exchange_wire_ns(BLOCK, baud, daddr != 0)
                print(f"{baud:>7} {('remote' if daddr else 'local'):>6} {blocks:>6} {fmt_ms(wire):>11} "
                      f"{fmt_ms(best.phase_ns()):>11} {median(effs):>10.4f} "
                      f"{median([r.efficiency_without_sim() for r in runs]):>12.4f} "
                      f"{best.timing['turnaround_p50_us']:>10.0f}/{best.timing['turnaround_p99_us']:<5.0f} us "
                      f"{best.timing['late_p50_us']:>8.0f}/{best.timing['late_p99_us']:<5.0f} us  "
                      + " ".join(f"{e:.4f}" for e in effs))

    # ------------------------------------------------------------------ exchange rate
    if "rate" in parts:
        print("\n== Exchange rate without line emulation (pty, no pacing), block 249 bytes, local")
        print(f"{'blocks':>6} {'phase':>11} {'exchanges/s':>11} {'cycle p50':>10} {'cycle p99':>10} "
              f"{'turnaround p50/p99':>19} {'tool CPU/exchange':>17} {'switches/exchange':>17}")
        rates = []
        for r in range(args.repeat):
            blocks = 20000
            run = Run(bins, blocks * BLOCK, seed=r + 1,
                      samples={"blocks0": ("[Sending file blocks...]", 0.0),
                               "blocks1": ("[Re-sending missing file blocks...]", 0.0)}).execute().check()
            rate = run.timing["blocks"] / (run.phase_ns() / 1e9)
            rates.append(rate)
            cpu_share, switch_rate, window_s = run.cpu_between("blocks0", "blocks1")
            cpu_per = cpu_share * window_s * 1e9 / run.timing["blocks"] / 1e3
            switches_per = switch_rate * window_s / run.timing["blocks"]
            print(f"{blocks:>6} {fmt_ms(run.phase_ns()):>11} {rate:>11.0f} {run.timing['cycle_p50_us']:>7.0f} us "
                  f"{run.timing['cycle_p99_us']:>7.0f} us {run.timing['turnaround_p50_us']:>8.0f}/"
                  f"{run.timing['turnaround_p99_us']:.0f} us {cpu_per:>14.1f} us {switches_per:>17.2f}")
        print(f"median exchange rate: {median(rates):.0f} exchanges/s (target >= 5000)")

    # ------------------------------------------------------------------ CPU
    if "cpu" in parts:
        print("\n== CPU of the tool")
        runs = eff_runs[(115200, 0)]
        shares = [r.cpu_s / (r.wall_ns / 1e9) for r in runs]
        phase = [r.cpu_between("blocks0", "blocks1")[0] for r in runs]
        print(f"115200 baud, 400 blocks, whole run: CPU {median([r.cpu_s for r in runs]) * 1e3:.0f} ms of "
              f"{median([r.wall_ns for r in runs]) / 1e9:.2f} s wall = {median(shares) * 100:.2f} % (target <= 5 %)")
        print(f"115200 baud, block phase only:     {median(phase) * 100:.2f} % of its wall time")
        run = Run(bins, 10 * BLOCK, sim_args=["--delay-id", f"1.3104={int(args.wait_s * 1000)}"],
                  samples={"w0": ("[Re-sending missing file blocks...]", 0.5),
                           "w1": ("[Re-sending missing file blocks...]", args.wait_s - 0.5)}).execute().check()
        share, wakeups, window = run.cpu_between("w0", "w1")
        print(f"waiting {args.wait_s:.0f} s for the missing-block answer: CPU {share * window * 1e3:.2f} ms over "
              f"{window:.1f} s = {share * 100:.4f} %, {wakeups:.1f} thread wake-ups/s")

    # ------------------------------------------------------------------ memory
    if "memory" in parts:
        print("\n== Peak resident memory of the tool (no line emulation)")
        largest = MAX_BLOCKS * BLOCK
        run = Run(bins, largest).execute().check()
        limit = largest + 16 * 1024 * 1024
        print(f"{largest} bytes ({MAX_BLOCKS} blocks of {BLOCK}, the largest file that fits): peak RSS "
              f"{run.maxrss_kib} KiB; limit file + 16 MiB = {limit // 1024} KiB; transfer {run.wall_ns / 1e9:.1f} s, "
              f"{run.timing['blocks'] / (run.phase_ns() / 1e9):.0f} exchanges/s")
        run16 = Run(bins, 16 * 1024 * 1024).execute().check(want_code=4)
        refused = "2040" in "\n".join(text for _, text in run16.lines) or "2040" in run16.stderr
        print(f"16 MiB ({16 * 1024 * 1024} bytes = {-(-16 * 1024 * 1024 // BLOCK)} blocks > 65536): exit code "
              f"{run16.code}{' (2040: file needs more than 65536 blocks)' if refused else ''}, peak RSS "
              f"{run16.maxrss_kib} KiB up to the refusal, {run16.wall_ns / 1e9:.2f} s")

    # ------------------------------------------------------------------ fixed costs
    if "fixed" in parts:
        print("\n== Where the time of a transfer goes (115200 baud, 400 blocks, local; medians)")
        runs = eff_runs[(115200, 0)]

        def med(f):
            return median([f(r) for r in runs])

        items = [
            ("start-up: spawn to first request (CRC of the file, port, threads)",
             med(lambda r: r.timing["first_frame_ns"] - r.spawn_ns)),
            ("announcement: 4 exchanges (name, block size, size, CRC)",
             med(lambda r: r.timing["block_start_ns"] - r.timing["first_frame_ns"])),
            ("block phase: 400 exchanges", med(lambda r: r.phase_ns())),
            ("missing-block query to finalising request",
             med(lambda r: r.timing["finalize_ns"] - r.timing["block_end_ns"])),
            ("finalising exchange (request to answer shown)",
             med(lambda r: r.line_ns("[Finalizing operation...]", last=True) - r.timing["finalize_ns"])),
            ("pause after the finalising write (1 s by design)",
             med(lambda r: r.finished_ns - r.line_ns("[Finalizing operation...]", last=True))),
            ("teardown: logs, 3 worker stops (250 ms each), port close (250 ms)",
             med(lambda r: r.exit_ns - r.finished_ns)),
        ]
        for name, ns in items:
            print(f"  {name:<66} {fmt_ms(ns)}")
        print(f"  {'total (wall time of the tool)':<66} {fmt_ms(med(lambda r: r.wall_ns))}")
        # Everything but the wire time of the exchanges: the fixed cost of a transfer.
        announce_wire = wire_ns(4 * 50 + 2 * (len("FW.BIN") + 8), 115200)
        tail_wire = wire_ns(49 + 52, 115200)
        fixed = med(lambda r: r.wall_ns - r.phase_ns()) - announce_wire - tail_wire
        print(f"\n  fixed cost outside the wire times: {fixed / 1e9:.3f} s; a transfer of N bytes in blocks of B at "
              f"rate R with h hops (1 local, 2 remote) and a name of L characters takes about\n"
              f"  T = {fixed / 1e9:.2f} s + N / (file CRC rate) + (317 + 2 L) * 10 / R"
              f" + ceil(N / B) * (21 + B + 16 h) * 10 / R / efficiency")
    print(f"\nload average at the end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        sys.exit(1)
