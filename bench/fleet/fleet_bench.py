#!/usr/bin/env python3
"""Many modems from one host: transfers through the real ser2net at an emulated line rate.

N simulators (--once --timing --baud RATE) each stand for one modem on its own serial line
(a pseudo-terminal); one ser2net process serves all N lines, each on its own loopback port
(raw TCP or RFC 2217); N velor-nms-transfer processes run at once, each with its own logs
folder, as docs/fleet.md shows. Reported per transfer: its exit code and line efficiency,
the wire time of its block phase against the phase as the simulator measured it (see
bench/transfer/transfer_bench.py); for the host: the CPU of the tools, of the simulators
and of ser2net (rusage and /proc), and the machine's busy share while the transfers ran
(/proc/stat, all processes, so other work on the machine shows there too).

Only the standard library is used. See docs/performance.md.
"""
import argparse
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transfer"))
import transfer_bench as tb  # noqa: E402  (wire-time formula and constants)


def ser2net_path():
    for folder in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/usr/local/sbin", "/sbin"]:
        path = os.path.join(folder, "ser2net")
        if folder and os.access(path, os.X_OK):
            return path
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(ports):
    """The loopback ports of `ports` that a socket listens on (/proc/net/tcp, state 0A)."""
    found = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            address, port = fields[1].split(":")
            if address == "0100007F" and fields[3] == "0A":
                found.add(int(port, 16))
    return found & set(ports)


def busy_jiffies():
    """(busy, total) jiffies of all CPUs so far."""
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]  # idle, iowait
    total = sum(values[:8])  # user nice system idle iowait irq softirq steal
    return total - idle, total


def process_cpu_s(pid):
    """User + system CPU seconds of a living process (/proc/<pid>/stat)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError):
        return float("nan")


class Fleet:
    """N modems behind one ser2net, and one transfer to each, all at once."""

    def __init__(self, bins, count, mode, baud, blocks, chardelay, seed=1):
        self.bins, self.count, self.mode, self.baud, self.blocks, self.seed = bins, count, mode, baud, blocks, seed
        self.chardelay = chardelay

    def execute(self):
        work = tempfile.mkdtemp(prefix="velor-fleet-")
        sims = []
        try:
            return self._execute(work, sims)
        finally:
            for sim in sims:
                if sim.poll() is None:
                    sim.kill()
                    sim.wait()
            shutil.rmtree(work, ignore_errors=True)

    def _execute(self, work, sims):
        size = self.blocks * tb.BLOCK
        file = os.path.join(work, "fw.bin")
        with open(file, "wb") as f:
            f.write(random.Random(self.seed).randbytes(size))

        # The modems: one simulator per line.
        ptys = []
        for i in range(self.count):
            ports, store = os.path.join(work, f"ports{i}"), os.path.join(work, f"store{i}")
            os.mkdir(ports)
            os.mkdir(store)
            sim = subprocess.Popen([os.path.join(self.bins, "velor-nms-sim"), "--port-dir", ports, "--com", "1",
                                    "--store", store, "--once", "--timing", "--baud", str(self.baud)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            sims.append(sim)
            ready = sim.stdout.readline()
            if not ready.startswith("READY "):
                raise RuntimeError(f"simulator {i} did not start: {ready!r}")
            ptys.append(os.readlink(os.path.join(ports, "COM1")))

        # The device server: one process, one port per line.
        ports = [free_port() for _ in ptys]
        accepter = "telnet(rfc2217),tcp" if self.mode == "rfc2217" else "tcp"
        config = os.path.join(work, "ser2net.yaml")
        with open(config, "w") as f:
            for i, (pty, port) in enumerate(zip(ptys, ports)):
                f.write(f"connection: &line{i}\n    accepter: {accepter},127.0.0.1,{port}\n"
                        f"    connector: serialdev,{pty},{self.baud}n81,local\n")
                if not self.chardelay:
                    # ser2net holds what the line brings for 2 characters' time, at least
                    # 1 ms, to send it in fewer packets; every answer waits that long.
                    f.write("    options:\n      chardelay: false\n")
        server = subprocess.Popen([ser2net_path(), "-n", "-u", "-c", config, "-P", os.path.join(work, "ser2net.pid")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while listening(ports) != set(ports):
                if server.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("ser2net does not listen on every port")
                time.sleep(0.01)
            return self._transfer(work, file, ports, sims, server)
        finally:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()

    def _transfer(self, work, file, ports, sims, server):
        scheme = "rfc2217" if self.mode == "rfc2217" else "tcp"
        server_cpu0 = process_cpu_s(server.pid)
        busy0, total0 = busy_jiffies()
        start = time.monotonic_ns()
        tools = {}
        for i, port in enumerate(ports):
            logs = os.path.join(work, f"logs{i}")
            os.mkdir(logs)
            out = os.open(os.path.join(logs, "console.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
            env = dict(os.environ, VELOR_NMS_LOG_DIR=logs)
            argv = [os.path.join(self.bins, "velor-nms-transfer"), f"local_filename={file}",
                    f"comport={scheme}://127.0.0.1:{port}", f"baudrate={self.baud}"]
            pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, out, 1),
                                                                     (os.POSIX_SPAWN_DUP2, out, 2)])
            os.close(out)
            tools[pid] = i
        self.codes = [None] * len(ports)
        self.tool_cpu_s = 0.0
        for pid, i in tools.items():
            _, status, usage = os.wait4(pid, 0)
            self.codes[i] = os.waitstatus_to_exitcode(status)
            self.tool_cpu_s += usage.ru_utime + usage.ru_stime
        self.wall_s = (time.monotonic_ns() - start) / 1e9
        busy1, total1 = busy_jiffies()
        self.host_busy = (busy1 - busy0) / max(1, total1 - total0)
        self.server_cpu_s = process_cpu_s(server.pid) - server_cpu0
        # Each simulator ends once ser2net lets go of its line (--once), after its TIMING
        # line; it is reaped here for its rusage.
        self.sim_cpu_s = 0.0
        self.timings = []
        for sim in sims:
            out = sim.stdout.read()
            _, status, usage = os.wait4(sim.pid, 0)
            sim.returncode = os.waitstatus_to_exitcode(status)
            self.sim_cpu_s += usage.ru_utime + usage.ru_stime
            timing = {}
            for line in out.splitlines():
                if line.startswith("TIMING "):
                    timing = {k: float(v) for k, v in (w.split("=") for w in line.split()[1:])}
            timing["stored"] = any(line.startswith("STORED ") for line in out.splitlines())
            self.timings.append(timing)
        failed = [(i, c) for i, c in enumerate(self.codes) if c != 0 or not self.timings[i]["stored"]]
        if failed:
            logs = os.path.join(work, f"logs{failed[0][0]}", "console.txt")
            with open(logs, errors="replace") as f:
                tail = f.read()[-400:]
            raise RuntimeError(f"transfers failed (line, exit code): {failed}; console of the first:\n{tail}")
        return self

    def efficiencies(self, without_sim_late=False):
        # Without the simulator's lateness: the time the simulator sent its answers after
        # their wire time was due is a cost of the emulation (a process waiting for a CPU),
        # not of the line, the server or the tool.
        wire = tb.exchange_wire_ns(tb.BLOCK, self.baud, False)
        return [t["blocks"] * wire / (t["block_end_ns"] - t["block_start_ns"]
                                      - (t["late_sum_us"] * 1e3 if without_sim_late else 0)) for t in self.timings]


def report(fleet, label):
    effs = fleet.efficiencies()
    print(f"{label}: {fleet.count} transfer(s) of {fleet.blocks} blocks at {fleet.baud} bit/s through ser2net "
          f"({fleet.mode}, chardelay {'on' if fleet.chardelay else 'off'}), all exit 0 and stored")
    print("  line efficiency per transfer: " + " ".join(f"{e:.4f}" for e in effs))
    print(f"  min {min(effs):.4f}  median {statistics.median(effs):.4f}  max {max(effs):.4f}  (target >= 0.95 each)")
    print(f"  without the simulators' lateness: min {min(fleet.efficiencies(True)):.4f}; round trip through "
          f"ser2net and the tool (answer out to next block in) p50 "
          f"{statistics.median(t['turnaround_p50_us'] for t in fleet.timings):.0f} us, p99 "
          f"{statistics.median(t['turnaround_p99_us'] for t in fleet.timings):.0f} us (medians of the transfers)")
    cores = os.cpu_count()
    print(f"  wall {fleet.wall_s:.2f} s; CPU: tools {fleet.tool_cpu_s:.2f} s, simulators {fleet.sim_cpu_s:.2f} s, "
          f"ser2net {fleet.server_cpu_s:.2f} s; machine busy {fleet.host_busy * 100:.1f} % of {cores} cores "
          f"(tools alone {fleet.tool_cpu_s / fleet.wall_s / cores * 100:.1f} %)")
    return effs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True, help="folder of velor-nms-transfer and velor-nms-sim")
    ap.add_argument("--count", type=int, default=16, help="transfers at once")
    ap.add_argument("--blocks", type=int, default=400, help="blocks of 249 bytes per file")
    ap.add_argument("--baud", type=int, default=115200, help="emulated line rate")
    ap.add_argument("--modes", default="raw,rfc2217", help="comma-separated: raw, rfc2217")
    ap.add_argument("--chardelay", default="off,on",
                    help="comma-separated: off (chardelay: false, as docs/fleet.md advises), on (ser2net's default)")
    args = ap.parse_args()
    if ser2net_path() is None:
        print("ser2net is not installed (scripts/setup-deps.sh installs it): fleet benchmark skipped")
        return
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at start")
    p50, p99, worst, over = tb.timer_oversleep()
    print(f"machine: a 10 ms sleep wakes late by p50 {p50:.2f} ms, p99 {p99:.2f} ms, at most {worst:.1f} ms; "
          f"{over * 100:.1f} % of them by more than 5 ms")
    for chardelay in args.chardelay.split(","):
        worst = 1.0
        for mode in args.modes.split(","):
            print()
            for count, label in ((1, "alone"), (args.count, "at once")):
                fleet = Fleet(args.bin, count, mode, args.baud, args.blocks, chardelay == "on").execute()
                worst = min(worst, min(report(fleet, label)))
        print(f"\nchardelay {chardelay}: lowest line efficiency of any transfer: {worst:.4f} (target >= 0.95)")
    print(f"load average at the end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    try:
        main()
    except RuntimeError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        sys.exit(1)
