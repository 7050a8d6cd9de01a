#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: job
short_description: Run a fleet job (a firmware and/or a profile of values on many stations)
description:
  - Runs the job file I(job) with C(velor-nms-fleet run) on the host its lines are attached
    to (usually the task is delegated there with C(delegate_to)). Stations behind one line run
    one after another, lines side by side, in the job's waves, with a backup of each
    station's values first when the job's C(values.backup_dir) is given. The job file's
    format is described in the project's C(docs/fleet.md).
  - C(changed) is true when any station was written in this run (its firmware sent or any
    value written). The fleet tool keeps a journal beside the job (C(JOB.journal)), so a
    second run skips the stations an earlier run finished and reports no change. With
    I(restart) the journal is set aside and every station is checked again; a job with
    C(skip_if) and C(changed_only) then writes nothing to a station that is up to date, and
    still reports no change.
  - The task fails when any station failed or was left not started (a wave held back by
    C(max_failed_percent)), with each such station and its reason in C(msg); the stations
    that were written are still reported as changed.
  - In check mode (C(--check)) nothing is written and no journal kept; every station is read
    and compared. C(changes) lists per station what would change, and with C(--diff) each
    station's values old and new.
version_added: "1.0.0"
author:
  - Velor NMS tools maintainers (@velor)
requirements:
  - velor-nms-fleet on the host the task runs on (see I(bin_dir)), Python 3
options:
  job:
    description: The job file (JSON), on the host the task runs on.
    type: path
    required: true
  restart:
    description: Ignore the journal of earlier runs (it is set aside as C(JOB.journal.old)).
    type: bool
    default: false
  only_failed:
    description: Run only the stations the journal records as failed or interrupted.
    type: bool
    default: false
  report:
    description: Keep the fleet tool's JSON report in this file too (not in check mode, which writes nothing).
    type: path
  bin_dir:
    description: The folder of the tools; by default they are looked up on the PATH.
    type: path
  log_dir:
    description:
      - Where the run's log folder (one folder per station) is made; by default the tools'
        own (C($VELOR_NMS_LOG_DIR), else C(~/.local/state/velor-nms)).
    type: path
notes:
  - Supports check mode and diff mode.
seealso:
  - module: velor.nms.transfer
  - module: velor.nms.values
"""

EXAMPLES = r"""
- name: Upgrade and configure the stations behind the depot's modem
  velor.nms.job:
    job: /srv/fleet/upgrade-2.4.json
    report: /srv/fleet/reports/upgrade-2.4.json
  delegate_to: depot-gateway

- name: Run again only what failed
  velor.nms.job:
    job: /srv/fleet/upgrade-2.4.json
    only_failed: true
  delegate_to: depot-gateway
"""

RETURN = r"""
stations:
  description: >-
    Every station of the job: name, outcome (done, skipped, failed, interrupted, not started),
    reason, written (this run wrote it, or would in check mode), from_journal, log_dir, actions.
  returned: when the job ran
  type: list
  elements: dict
summary:
  description: How many stations ended in each outcome, and how many were written.
  returned: when the job ran
  type: dict
  sample: {"done": 3, "skipped": 1, "failed": 0, "interrupted": 0, "not started": 0, "written": 3}
changes:
  description: In check mode, per station name, what would change.
  returned: check mode
  type: dict
  sample: {"Pump 7": ["firmware fw-2.4.bin (81920 bytes) would be sent", "2.3 Transmit power: 30 -> 40"]}
notes:
  description: The run's notes (the journal, waves held back).
  returned: when the job ran
  type: list
  elements: str
report:
  description: The report file, when I(report) was given.
  returned: when I(report) was given, not in check mode
  type: str
rc:
  description: The fleet tool's exit code (0 all done or skipped, 4 a station failed or not started, 5 the job refused).
  returned: always
  type: int
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velor.nms.plugins.module_utils.velor_nms import (
    COMMON_ARGS,
    FLEET_EXIT_JOB,
    FLEET_EXIT_OK,
    changes_of,
    need_file,
    refusal,
    run_fleet,
    station_diff,
    station_failure,
    station_wrote,
)

OUTCOMES = ("done", "skipped", "failed", "interrupted", "not started")


def main():
    argument_spec = dict(
        job=dict(type="path", required=True),
        restart=dict(type="bool", default=False),
        only_failed=dict(type="bool", default=False),
        report=dict(type="path"),
    )
    argument_spec.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           mutually_exclusive=[("restart", "only_failed")])
    p = module.params
    need_file(module, "job", p["job"])
    args = []
    if p["restart"]:
        args.append("--restart")
    if p["only_failed"]:
        args.append("--only-failed")
    # A check leaves the host's files as they are, the report among them.
    report_path = None if module.check_mode else p["report"]
    rc, report, out, err = run_fleet(module, job_path=p["job"], extra_args=args, report_path=report_path)
    result = dict(rc=rc)
    if rc == FLEET_EXIT_JOB or report is None:
        module.fail_json(msg=refusal(err, generated=False) or "velor-nms-fleet ended with exit code %d" % rc,
                         stderr=err, **result)
    check = module.check_mode
    stations, changes, diffs, failures = [], {}, [], []
    summary = dict((o, 0) for o in OUTCOMES)
    for s in report.get("stations", []):
        wrote = station_wrote(s, check)
        entry = dict(name=s.get("name"), outcome=s.get("outcome"), reason=s.get("reason", ""), written=wrote,
                     from_journal=bool(s.get("from_journal")), log_dir=s.get("log_dir", ""),
                     actions=s.get("actions", []), target=s.get("target", {}))
        stations.append(entry)
        summary[s.get("outcome")] = summary.get(s.get("outcome"), 0) + 1
        if check and changes_of(s):
            changes[s.get("name")] = changes_of(s)
        if check and wrote:
            diffs.append(station_diff(s, s.get("name")))
        if s.get("outcome") not in ("done", "skipped"):
            failures.append(station_failure(s))
    summary["written"] = sum(1 for s in stations if s["written"])
    result.update(changed=summary["written"] > 0, stations=stations, summary=summary,
                  notes=report.get("notes", []))
    if report_path:
        result["report"] = os.path.abspath(report_path)
    if check:
        result["changes"] = changes
        if module._diff and diffs:
            result["diff"] = diffs
    if rc != FLEET_EXIT_OK or failures:
        if failures:
            msg = "%d of %d station(s) not done: %s" % (len(failures), len(stations), "; ".join(failures))
        else:
            msg = refusal(err, generated=False) or "velor-nms-fleet ended with exit code %d" % rc
        if rc == 130 or rc > 128:
            msg = "interrupted (exit code %d); %s" % (rc, msg)
        module.fail_json(msg=msg, stderr=err, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
