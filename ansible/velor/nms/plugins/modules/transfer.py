#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: transfer
short_description: Send a file (a firmware) to a radio modem over its NMS line
description:
  - Sends I(file) to one modem (the local modem, or a remote station behind it) by running
    C(velor-nms-fleet) with a job of one station, on the host the modem line is attached to
    (usually the task is delegated there with C(delegate_to)).
  - The modem cannot give a stored file back, so without I(skip_if) nothing tells whether it
    already holds this firmware, and B(a transfer without skip_if sends the file and reports
    a change every time it runs). With I(skip_if) the module first reads one value (a
    firmware version, a station name the new firmware sets) and sends nothing where it
    already equals I(skip_if.equals); only then does a second run report no change.
  - In check mode the module reads the I(skip_if) value and sends nothing; C(changed) says
    whether the file would be sent, C(changes) says what would happen.
  - The modem may restart after its firmware; the run waits (bounded) until it answers again.
version_added: "1.0.0"
author:
  - Velor NMS tools maintainers (@velor)
requirements:
  - velor-nms-fleet on the host the task runs on (see I(bin_dir)), Python 3
options:
  file:
    description: The local file to send, on the host the task runs on.
    type: path
    required: true
  remote_name:
    description: The name the modem stores the file under; by default the name part of I(file).
    type: str
  block_size:
    description: Bytes per block; C(0) asks the modem for its largest.
    type: int
    default: 0
  port:
    description:
      - The modem line, as the tools take it; a device path (C(/dev/ttyUSB0),
        C(/dev/serial/by-id/...)), a COM number, C(tcp://HOST:PORT) or C(rfc2217://HOST:PORT).
    type: str
    required: true
  baudrate:
    description: The line rate in bit/s (1200 to 256000, as the tools list them).
    type: int
    default: 115200
  daddr:
    description: Destination address; C(0) is the local modem, 1 to 4095 a remote station behind it.
    type: int
    default: 0
  subunit:
    description: Sub-unit, 0 to 15.
    type: int
    default: 0
  timeout:
    description: Seconds to wait for each answer, 0 to 255 (the tool's default is 5).
    type: int
  retries:
    description: Further sendings of a request that got no answer (the tool's default when left out).
    type: int
  skip_if:
    description:
      - Sends nothing where the value I(skip_if.id) already reads as I(skip_if.equals).
    type: dict
    suboptions:
      id:
        description: The NMS id of the value, such as C(1.10).
        type: str
        required: true
      equals:
        description:
          - The value's text as the tools print it; a text value in double quotes (C('"2.4"')),
            a number as digits, a choice by its name.
        type: str
        required: true
      definitions:
        description: The NMS ID definition file the value is read by.
        type: path
        required: true
  name:
    description: The station's name in the result and in its log folder's name.
    type: str
  bin_dir:
    description: The folder of the tools; by default they are looked up on the PATH.
    type: path
  log_dir:
    description:
      - Where the run's log folder (with the station's C(ComLog.txt) and C(TransferLog.txt)) is
        made; by default the tools' own (C($VELOR_NMS_LOG_DIR), else C(~/.local/state/velor-nms)).
    type: path
notes:
  - Runs one station at a time. Several stations, waves and resuming belong to M(velor.nms.job).
  - Supports check mode. No diff is given; C(changes) names what would happen.
seealso:
  - module: velor.nms.job
  - module: velor.nms.values
"""

EXAMPLES = r"""
- name: Send the firmware unless the modem runs it already
  velor.nms.transfer:
    file: /srv/firmware/fw-2.4.bin
    remote_name: FW.BIN
    port: /dev/serial/by-id/usb-FTDI_FT232R_A9X-if00-port0
    daddr: 42
    timeout: 3
    skip_if:
      id: "1.10"
      equals: '"2.4"'
      definitions: /srv/firmware/modem.ID
  delegate_to: "{{ modem_host }}"

- name: Send a file every time (reports a change on every run)
  velor.nms.transfer:
    file: /srv/files/config.bin
    port: rfc2217://mast3.example:2217
"""

RETURN = r"""
outcome:
  description: The station's outcome, as the fleet tool words it.
  returned: when the station ran
  type: str
  sample: done
reason:
  description: Why the station was skipped or failed.
  returned: when there is one
  type: str
  sample: "1.10 reads \"2.4\": the firmware is there already"
firmware:
  description: The firmware action of the report (exit_code, code, bytes, blocks_resent, seconds, skipped).
  returned: when the station ran
  type: dict
changes:
  description: In check mode, what would happen.
  returned: check mode
  type: list
  elements: str
  sample: ["firmware fw-2.4.bin (81920 bytes) would be sent"]
station:
  description: The station's entry of the fleet report (target, actions, start, end, log_dir).
  returned: when the station ran
  type: dict
rc:
  description: The fleet tool's exit code.
  returned: always
  type: int
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velor.nms.plugins.module_utils.velor_nms import (
    COMMON_ARGS,
    TARGET_ARGS,
    default_station_name,
    firmware_sent,
    firmware_would_be_sent,
    need_file,
    run_fleet,
    single_station_result,
    station_entry,
)


def main():
    argument_spec = dict(
        file=dict(type="path", required=True),
        remote_name=dict(type="str"),
        block_size=dict(type="int", default=0),
        retries=dict(type="int"),
        skip_if=dict(
            type="dict",
            options=dict(
                id=dict(type="str", required=True),
                equals=dict(type="str", required=True),
                definitions=dict(type="path", required=True),
            ),
        ),
        name=dict(type="str"),
    )
    argument_spec.update(TARGET_ARGS)
    argument_spec.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    p = module.params
    firmware = dict(file=need_file(module, "file", p["file"]), block_size=p["block_size"])
    if p["remote_name"]:
        firmware["remote_name"] = p["remote_name"]
    if p["skip_if"]:
        firmware["skip_if"] = dict(p["skip_if"])
        firmware["skip_if"]["definitions"] = need_file(module, "skip_if.definitions", p["skip_if"]["definitions"])
    job = dict(firmware=firmware, stations=[station_entry(module, default_station_name(module))])
    rc, report, out, err = run_fleet(module, job=job)
    station, result = single_station_result(module, rc, report, out, err)
    result["firmware"] = next((a for a in station.get("actions", []) if a.get("action") == "firmware"), {})
    result["changed"] = firmware_would_be_sent(station) if module.check_mode else firmware_sent(station)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
