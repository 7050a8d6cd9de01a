# -*- coding: utf-8 -*-
# Shared by the velor.nms modules: finding the installed tools, running a one-station job
# through velor-nms-fleet, reading its JSON report, and turning the report into what a task
# result says (changed, the outcome, the differences of a check, the reason of a failure).
# Standard library only: this runs on the host the modem line is attached to.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import re
import shutil
import tempfile

# What every module takes besides its own options.
COMMON_ARGS = dict(
    bin_dir=dict(type="path"),
    log_dir=dict(type="path"),
)

# The station options of transfer and values (the tools' own names and ranges).
TARGET_ARGS = dict(
    port=dict(type="str", required=True),
    baudrate=dict(type="int", default=115200),
    daddr=dict(type="int", default=0),
    subunit=dict(type="int", default=0),
    timeout=dict(type="int"),
)

FLEET_EXIT_OK = 0
FLEET_EXIT_STATIONS = 4
FLEET_EXIT_JOB = 5


def tool_path(module, name):
    """The tool `name`: in bin_dir when it is given, else on the PATH."""
    bin_dir = module.params.get("bin_dir")
    if bin_dir:
        path = os.path.join(bin_dir, name)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            module.fail_json(msg="%s is not in bin_dir %s (or not executable)" % (name, bin_dir))
        return path
    return module.get_bin_path(name, required=True)


def tool_environment(module):
    """The tools' log folder, when log_dir is given (else the tools' own default)."""
    log_dir = module.params.get("log_dir")
    if not log_dir:
        return {}
    # The tools write their logs in a check too: what was read is worth as much as what was written.
    try:
        os.makedirs(log_dir, exist_ok=True)
    except OSError as e:
        module.fail_json(msg="log_dir %s cannot be made: %s" % (log_dir, e))
    return {"VELOR_NMS_LOG_DIR": log_dir}


def error_lines(stderr):
    """The tools' ERROR: lines, without the prefix, in order."""
    return [line[len("ERROR: "):].strip() for line in (stderr or "").splitlines() if line.startswith("ERROR: ")]


def need_file(module, option, path):
    """The file an option names, as an absolute path (a job the module writes lies in a folder
    of its own, and the tool reads its relative paths from there); fails when it is missing,
    before any tool runs, in the module's own words."""
    if path is None:
        return None
    if not os.path.isfile(path):
        module.fail_json(msg="%s: '%s' not found (or no file)" % (option, path))
    return os.path.abspath(path)


def quiet_stderr(stderr):
    """The tools' standard error without their progress lines ("[Getting values...] 40%")."""
    return "\n".join(line for line in (stderr or "").splitlines() if not re.match(r"^\[.*\] \d+%$", line))


def station_entry(module, name):
    """The job's one station from the module's target options."""
    p = module.params
    station = dict(name=name, port=p["port"], baudrate=p["baudrate"], daddr=p["daddr"], subunit=p["subunit"])
    if p.get("timeout") is not None:
        station["timeout"] = p["timeout"]
    if p.get("retries") is not None:
        station["retries"] = p["retries"]
    return station


def default_station_name(module):
    p = module.params
    return p.get("name") or "station-%d.%d" % (p["daddr"], p["subunit"])


def run_fleet(module, job=None, job_path=None, extra_args=None, report_path=None):
    """Runs velor-nms-fleet on `job` (a dict written to a folder of its own, with its journal,
    removed afterwards) or on the job file `job_path`; --check in check mode. Returns
    (rc, report or None, stdout, stderr)."""
    fleet = tool_path(module, "velor-nms-fleet")
    env = tool_environment(module)
    folder = tempfile.mkdtemp(prefix="velor-nms-ansible-")
    try:
        if job is not None:
            job_path = os.path.join(folder, "job.json")
            with open(job_path, "w") as f:
                json.dump(job, f, indent=2)
        report = os.path.abspath(report_path) if report_path else os.path.join(folder, "report.json")
        cmd = [fleet, "run", job_path]
        if module.check_mode:
            cmd.append("--check")
        cmd.extend(extra_args or [])
        cmd.extend(["--report", report])
        rc, out, err = module.run_command(cmd, environ_update=env)
        parsed = None
        if os.path.isfile(report):
            try:
                with open(report) as f:
                    parsed = json.load(f)
            except ValueError:
                parsed = None
        return rc, parsed, out, err
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def refusal(stderr, generated):
    """Why the tool refused the job: its ERROR line; for a job the module wrote itself, without
    the temporary file's name and the place inside it, which mean nothing to the user."""
    lines = error_lines(stderr)
    text = lines[-1] if lines else (stderr or "").strip()
    if generated:
        for prefix in ("the job is refused: ",):
            if text.startswith(prefix):
                text = text[len(prefix):]
        for prefix in ("job.json: ", "stations[0]: "):
            if text.startswith(prefix):
                text = text[len(prefix):]
    return text


def _action(station, kind):
    for a in station.get("actions", []):
        if a.get("action") == kind:
            return a
    return None


def firmware_sent(station):
    """A real run: the firmware went to the station whole."""
    a = _action(station, "firmware")
    return bool(a and a.get("ok") and not a.get("skipped"))


def firmware_would_be_sent(station):
    """A check: the firmware would go to the station (skip_if did not find it there)."""
    a = _action(station, "firmware")
    skip = _action(station, "skip_if")
    return bool(a and a.get("ok") and not (skip and skip.get("skipped")))


def values_written(station):
    a = _action(station, "values")
    return (a or {}).get("values", {}).get("written", 0)


def value_changes(station):
    """A check: the value lines "<id> <description>: <old> -> <new>"."""
    a = _action(station, "values")
    return list((a or {}).get("changes", []))


def changes_of(station):
    """Every difference a check found on the station, as the tool words it."""
    out = []
    for a in station.get("actions", []):
        out.extend(a.get("changes", []))
    return out


def station_wrote(station, check):
    """Whether the station was written (or, in a check, would be): the firmware sent or any
    value written. A backup file is the host's, not the station's, and does not count."""
    if station.get("from_journal"):
        return False
    if check:
        return firmware_would_be_sent(station) or bool(value_changes(station))
    return firmware_sent(station) or values_written(station) > 0


def split_value_change(line):
    """ "2.3 Transmit power: 30 -> 40" as ("2.3 Transmit power: 30", "2.3 Transmit power: 40")."""
    head, sep, new = line.rpartition(" -> ")
    if not sep:
        return line, line
    name, colon, old = head.partition(": ")
    if not colon:
        return head, new
    return name + ": " + old, name + ": " + new


def station_diff(station, header=None):
    """A check's differences of one station as Ansible's before/after text."""
    before, after = [], []
    if firmware_would_be_sent(station):
        a = _action(station, "firmware")
        after.extend(a.get("changes", []))
    for line in value_changes(station):
        b, n = split_value_change(line)
        before.append(b)
        after.append(n)
    diff = dict(before="".join(x + "\n" for x in before), after="".join(x + "\n" for x in after))
    if header:
        diff["before_header"] = header
        diff["after_header"] = header
    return diff


def station_failure(station):
    """Why a station did not end done or skipped."""
    reason = station.get("reason") or station.get("outcome", "failed")
    return "%s: %s (%s)" % (station.get("name", "station"), station.get("outcome", "failed"), reason)


def single_station_result(module, rc, report, out, err, generated=True):
    """The result of a one-station job: fails the module with the reason when the station
    did not end done or skipped; otherwise returns (station, result dict)."""
    result = dict(rc=rc)
    if rc == FLEET_EXIT_JOB or report is None or not report.get("stations"):
        module.fail_json(msg=refusal(err, generated) or "velor-nms-fleet ended with exit code %d" % rc,
                         stderr=err, **result)
    station = report["stations"][0]
    result.update(outcome=station.get("outcome"), station=station)
    if station.get("reason"):
        result["reason"] = station["reason"]
    if module.check_mode:
        result["changes"] = changes_of(station)
    if rc != FLEET_EXIT_OK or station.get("outcome") not in ("done", "skipped"):
        # A station that failed after something was written changed it all the same.
        result["changed"] = station_wrote(station, module.check_mode)
        module.fail_json(msg=station.get("reason") or "the station %s" % station.get("outcome", "failed"),
                         stderr=err, **result)
    return station, result
