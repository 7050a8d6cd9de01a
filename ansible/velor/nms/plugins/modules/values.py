#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: values
short_description: Back up or restore the NMS values of a radio modem
description:
  - Works on one modem (the local modem, or a remote station behind it) on the host the
    modem line is attached to (usually the task is delegated there with C(delegate_to)).
  - C(state=backed_up) reads every value with C(velor-nms-values action=read) into I(file).
    A backup is whole or refused; a refused one fails the task and leaves I(file) as it was.
    An existing I(file) is kept when it holds the same values as the modem (the file's
    creation time and comments aside), so a second run reports no change; it is replaced
    (and the task changed) only when the values differ.
  - C(state=restored) writes the values of I(file) with C(velor-nms-fleet) (written, then read
    back); with I(changed_only) (the default) only those that differ from the modem, so
    C(changed) means something was written and a second run reports no change.
  - In check mode nothing is written, on the modem or on the host; the modem is read and
    compared. C(changes) and, with C(--diff), the diff name each value old and new.
version_added: "1.0.0"
author:
  - Velor NMS tools maintainers (@velor)
requirements:
  - velor-nms-values and velor-nms-fleet on the host the task runs on (see I(bin_dir)), Python 3
options:
  state:
    description: C(backed_up) reads the modem into I(file); C(restored) writes I(file) to the modem.
    type: str
    choices: [backed_up, restored]
    required: true
  file:
    description: The value file (written by a backup, read by a restore).
    type: path
    required: true
  definitions:
    description: The NMS ID definition file the values are read and written by.
    type: path
    required: true
  changed_only:
    description:
      - C(state=restored) writes only the values that differ from the modem (and those that
        cannot be compared). C(false) writes every writable value, and the task then reports
        a change every time.
    type: bool
    default: true
  port:
    description:
      - The modem line, as the tools take it; a device path (C(/dev/ttyUSB0),
        C(/dev/serial/by-id/...)), a COM number, C(tcp://HOST:PORT) or C(rfc2217://HOST:PORT).
    type: str
    required: true
  baudrate:
    description: The line rate in bit/s.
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
    description: Seconds to wait for each answer, 0 to 255 (the tools' default is 5).
    type: int
  name:
    description: The station's name in the result and in its log folder's name (C(state=restored)).
    type: str
  bin_dir:
    description: The folder of the tools; by default they are looked up on the PATH.
    type: path
  log_dir:
    description:
      - Where the tools' logs go; by default the tools' own (C($VELOR_NMS_LOG_DIR), else
        C(~/.local/state/velor-nms)). A backup's task log is
        C(<log_dir>/values-read-<port>-<daddr>.<subunit>.log) (only with I(log_dir)).
    type: path
notes:
  - Supports check mode and diff mode.
seealso:
  - module: velor.nms.job
  - module: velor.nms.transfer
"""

EXAMPLES = r"""
- name: Back up the values of the station (kept when nothing changed)
  velor.nms.values:
    state: backed_up
    file: "/srv/backups/{{ inventory_hostname }}.xml"
    definitions: /srv/modem.ID
    port: /dev/ttyUSB0
    daddr: "{{ station_address }}"
  delegate_to: "{{ modem_host }}"

- name: Apply the profile
  velor.nms.values:
    state: restored
    file: /srv/profile.xml
    definitions: /srv/modem.ID
    port: /dev/ttyUSB0
    daddr: "{{ station_address }}"
  delegate_to: "{{ modem_host }}"
"""

RETURN = r"""
outcome:
  description: >-
    C(done) (a new backup, or values written), C(skipped) (nothing to change), as the fleet
    tool words a station's outcome.
  returned: success
  type: str
counts:
  description: >-
    The values counted (named C(counts), as C(values) is a method of every dictionary in a
    template); a backup gives C(count) (values in the file); a restore C(written),
    C(unchanged), C(skipped) and C(failed) (in check mode C(would_write)).
  returned: success
  type: dict
  sample: {"written": 1, "unchanged": 0, "skipped": 0, "failed": 0}
changes:
  description: >-
    The values that differ, C(<id> <description>: <old> -> <new>); a backup's are the
    values whose file entry differs from the modem.
  returned: when something differs (and always in check mode)
  type: list
  elements: str
  sample: ["2.3 Transmit power: 30 -> 40"]
backup_file:
  description: The value file a backup wrote or kept.
  returned: state=backed_up
  type: str
station:
  description: The station's entry of the fleet report (target, actions, start, end, log_dir).
  returned: state=restored
  type: dict
rc:
  description: The exit code of the tool that ran.
  returned: always
  type: int
"""

import os
import re
import shutil
import tempfile
import xml.etree.ElementTree as ET

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.velor.nms.plugins.module_utils.velor_nms import (
    COMMON_ARGS,
    TARGET_ARGS,
    default_station_name,
    error_lines,
    need_file,
    quiet_stderr,
    run_fleet,
    single_station_result,
    station_diff,
    station_entry,
    tool_environment,
    tool_path,
    value_changes,
    values_written,
)


def normal_id(text):
    """ "01.03091" and "1.3091" are one id."""
    parts = text.strip().split(".")
    try:
        return ".".join(str(int(p)) for p in parts)
    except ValueError:
        return text.strip()


def read_value_file(path):
    """The values of a value file: {id: (value, items, label)}, in the file's order as a list
    of ids too. A value file is two top-level elements (FILE_INFO, NMS_VALUE_LIST), so it is
    read inside a root of its own. Raises ValueError when it is no value file."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    if text.startswith("\ufeff"):
        text = text[1:]
    text = re.sub(r"^\s*<\?xml[^>]*\?>", "", text)
    try:
        parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
        root = ET.fromstring("<VALUE_FILE>" + text + "</VALUE_FILE>", parser=parser)
    except ET.ParseError as e:
        raise ValueError("not XML: %s" % e)
    value_list = root.find("NMS_VALUE_LIST")
    if value_list is None:
        raise ValueError("no NMS_VALUE_LIST")
    values, order = {}, []
    for entry in value_list.findall("NMS_VALUE"):
        nms_id = normal_id(entry.findtext("NMS_ID", ""))
        value = (entry.findtext("VALUE") or "").strip()
        items_node = entry.find("ARRAY_ITEMS")
        items = None if items_node is None else tuple((i.text or "").strip() for i in items_node.findall("ITEM"))
        label = ""
        for child in entry:
            if child.tag is ET.Comment:
                label = (child.text or "").strip()
                break
        values[nms_id] = (value, items, label)
        order.append(nms_id)
    return values, order


def describe(nms_id, entry):
    """ "2.3 Transmit power: 30" from the file's comment, else the id and its bytes."""
    if entry is None:
        return nms_id + ": (none)"
    value, items, label = entry
    if label:
        return nms_id + " " + label
    return nms_id + ": " + value + ("" if items is None else " (%d elements)" % len(items))


def change_line(before, after):
    """ "2.3 Transmit power: 30 -> 40", as a restore's check words a change."""
    name, colon, value = after.partition(": ")
    if colon and before.startswith(name + ": "):
        return before + " -> " + value
    return before + " -> " + after


def backup(module):
    p = module.params
    dest = p["file"]
    values_tool = tool_path(module, "velor-nms-values")
    env = tool_environment(module)
    old = None
    if os.path.exists(dest):
        if not os.path.isfile(dest):
            module.fail_json(msg="file: '%s' is no file" % dest)
        try:
            old = read_value_file(dest)
        except (ValueError, OSError) as e:
            # Whatever is there is not ours to overwrite.
            module.fail_json(msg="file: '%s' is no value file (%s); it is left as it is" % (dest, e))
    folder = tempfile.mkdtemp(prefix="velor-nms-ansible-")
    try:
        fresh = os.path.join(folder, "values.xml")
        cmd = [values_tool, "action=read", "nms_file=" + p["definitions"], "value_file=" + fresh,
               "comport=" + p["port"], "baudrate=%d" % p["baudrate"], "daddr=%d" % p["daddr"],
               "subunit=%d" % p["subunit"]]
        if p["timeout"] is not None:
            cmd.append("timeout=%d" % p["timeout"])
        if env:
            # One log per station: tasks of several stations may run at once.
            station = re.sub(r"[^A-Za-z0-9.-]", "_", "%s-%d.%d" % (p["port"], p["daddr"], p["subunit"]))
            cmd.append("log_file=" + os.path.join(env["VELOR_NMS_LOG_DIR"], "values-read-%s.log" % station))
        rc, out, err = module.run_command(cmd, environ_update=env)
        if rc != 0 or not os.path.isfile(fresh):
            # The error, and the tool's hint of what to check when the device did not answer.
            reasons = error_lines(err) + [line for line in err.splitlines() if line.startswith("HINT: ")]
            module.fail_json(msg="; ".join(reasons) or "velor-nms-values ended with exit code %d" % rc,
                             rc=rc, stdout=out, stderr=quiet_stderr(err), outcome="failed", backup_file=dest)
        new_values, new_order = read_value_file(fresh)
        changes, before, after = [], [], []
        if old is not None:
            old_values, old_order = old
            for nms_id in new_order + [i for i in old_order if i not in new_values]:
                a, b = old_values.get(nms_id), new_values.get(nms_id)
                if a is None or b is None or a[:2] != b[:2]:
                    before.append(describe(nms_id, a))
                    after.append(describe(nms_id, b))
                    changes.append(change_line(describe(nms_id, a), describe(nms_id, b)))
        else:
            after = [describe(i, new_values[i]) for i in new_order]
        changed = old is None or bool(changes)
        result = dict(rc=rc, changed=changed, backup_file=dest, counts=dict(count=len(new_order)),
                      outcome="done" if changed else "skipped")
        if changes or module.check_mode:
            result["changes"] = changes
        if module._diff and changed:
            result["diff"] = dict(before_header=dest if old is not None else "(no file)", after_header=dest,
                                  before="".join(x + "\n" for x in before), after="".join(x + "\n" for x in after))
        if changed and not module.check_mode:
            parent = os.path.dirname(os.path.abspath(dest))
            try:
                os.makedirs(parent, exist_ok=True)
            except OSError as e:
                module.fail_json(msg="the folder of file %s cannot be made: %s" % (dest, e))
            module.atomic_move(fresh, dest)
        module.exit_json(**result)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def restore(module):
    p = module.params
    values = dict(definitions=os.path.abspath(p["definitions"]), file=need_file(module, "file", p["file"]),
                  changed_only=p["changed_only"])
    job = dict(values=values,
               stations=[station_entry(module, default_station_name(module))])
    rc, report, out, err = run_fleet(module, job=job)
    station, result = single_station_result(module, rc, report, out, err)
    action = next((a for a in station.get("actions", []) if a.get("action") == "values"), {})
    counts = dict(action.get("values", {}))
    if module.check_mode:
        counts["would_write"] = len(value_changes(station))
        result["changed"] = bool(value_changes(station))
        if module._diff and result["changed"]:
            result["diff"] = station_diff(station, p["file"])
    else:
        result["changed"] = values_written(station) > 0
    result["counts"] = counts
    module.exit_json(**result)


def main():
    argument_spec = dict(
        state=dict(type="str", required=True, choices=["backed_up", "restored"]),
        file=dict(type="path", required=True),
        definitions=dict(type="path", required=True),
        changed_only=dict(type="bool", default=True),
        name=dict(type="str"),
    )
    argument_spec.update(TARGET_ARGS)
    argument_spec.update(COMMON_ARGS)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    need_file(module, "definitions", module.params["definitions"])
    if module.params["state"] == "backed_up":
        backup(module)
    else:
        restore(module)


if __name__ == "__main__":
    main()
