"""velor_nms against the device simulator: transfers, their failures and interruptions,
the value tasks, and a port that does not open."""
import os
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import velor_nms

SENDING_BLOCKS = "[Sending file blocks...]"


def logs_written(folder):
    return all((folder / name).is_file() and (folder / name).stat().st_size > 0
               for name in ("ComLog.txt", "TransferLog.txt"))


def test_lost_blocks_are_resent_and_the_file_stored(start_sim, firmware, tmp_path):
    sim = start_sim("--lose-blocks", "2,5", "--lose-first-pass")
    steps = []
    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        assert s.probe() == 249
        r = s.send_file(firmware, remote_name="fw.bin", progress=lambda p: steps.append((p.step, p.percent)))
    assert (r.ok, r.exit_code, r.code, r.reason, r.hint, r.device_error) == (True, 0, 0, "", "", None)
    assert r.blocks_resent == 2
    assert r.bytes == firmware.stat().st_size + 2 * 249
    assert r.seconds > 0
    assert "[Re-sending missing file blocks...]" in [step for step, _ in steps]
    assert sim.line("STORED").startswith(f"STORED {sim.store / 'FW.BIN'} {firmware.stat().st_size} bytes")
    assert logs_written(tmp_path)


def test_refused_transfer_gives_the_code_the_reason_and_no_hint(start_sim, firmware, tmp_path):
    sim = start_sim("--error", "1.3100=5")
    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        r = s.send_file(firmware)
    assert not r.ok and r.exit_code == 4 and r.code != 0
    assert r.reason.startswith(f"ERROR: File transfer failed! ({r.code}: ")
    assert r.device_error == 5
    assert r.refusal == "The device refused FT_FILE_NAME (1.3100) with error code 5"
    assert r.hint == ""
    assert logs_written(tmp_path)


def test_probe_refused_and_unanswered_raise_device_error(start_sim, tmp_path):
    sim = start_sim("--error", "1.3108=7")
    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        with pytest.raises(velor_nms.DeviceError) as refused:
            s.probe()
    assert refused.value.code == 7 and "error code 7" in refused.value.reason
    sim.stop()
    sim = start_sim("--silent", "1.3108")
    with velor_nms.Session(port=sim.port, timeout=1, log_dir=tmp_path) as s:
        with pytest.raises(velor_nms.DeviceError) as silent:
            s.probe()
    assert silent.value.code is None
    assert silent.value.reason == "ERROR: No answer from the device"
    assert sim.port in silent.value.hint


def test_values_come_as_python_types_by_their_definitions(start_sim, tmp_path):
    sim = start_sim()
    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        values = s.read_values(sim.definitions)
    assert values["2.1"] == 5 and type(values["2.1"]) is int
    assert values["2.2"] == "VELOR-SIM"
    assert values["2.4"] == 123456
    assert values["2.5"] is True
    assert values["3.1"] == [b"\x00\x00", b"\x00\x01", b"\x00\x02"]
    assert len(values["3.2"]) == 151 and values["3.2"][150] == b"\x00\x96"


def test_backup_and_restore_round_trip(start_sim, tmp_path):
    sim = start_sim()
    backup = tmp_path / "backup.xml"
    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        count = s.backup(sim.definitions, backup)
        original = s.read_values(sim.definitions)
        assert count == len(original)
        changed = tmp_path / "changed.xml"
        changed.write_text(backup.read_text().replace("<VALUE>\\00\\05</VALUE>", "<VALUE>\\00\\07</VALUE>"))

        rep = s.restore(sim.definitions, changed)
        assert (rep.written, rep.failed) == (1, 0)
        assert rep.unchanged == len(original) - 1 - rep.skipped
        assert ("2.1", "Radio channel", "written", "5", "7") in rep.values
        assert s.read_values(sim.definitions)["2.1"] == 7

        rep = s.restore(sim.definitions, backup, changed_only=True)
        assert (rep.written, rep.failed, rep.errors) == (1, 0, [])
        assert s.read_values(sim.definitions) == original


def test_backup_that_is_not_whole_raises_and_keeps_the_old_file(start_sim, tmp_path):
    sim = start_sim("--silent", "0.4")
    backup = tmp_path / "backup.xml"
    backup.write_text("the old backup")
    with velor_nms.Session(port=sim.port, timeout=1, log_dir=tmp_path) as s:
        with pytest.raises(velor_nms.DeviceError) as error:
            s.backup(sim.definitions, backup)
    assert error.value.reason == f"ERROR: The backup is incomplete (the id list was cut short): '{backup}' was not written"
    assert backup.read_text() == "the old backup"


def test_exception_in_progress_ends_the_transfer_as_a_cancel_and_propagates(start_sim, firmware, tmp_path):
    sim = start_sim()

    def progress(p):
        if p.step == SENDING_BLOCKS:
            raise ValueError("stop here")

    with velor_nms.Session(port=sim.port, log_dir=tmp_path) as s:
        with pytest.raises(ValueError, match="stop here") as error:
            s.send_file(firmware, progress=progress)
        r = error.value.result
        assert (r.ok, r.exit_code, r.code, r.cancelled) == (False, 4, 7010, True)
        assert logs_written(tmp_path)
        # The next task opens the line afresh and is not cancelled.
        assert s.probe() == 249
        assert s.send_file(firmware).ok


CTRL_C_SCRIPT = textwrap.dedent("""
    import sys
    import velor_nms
    port, path, logs = sys.argv[1:4]
    with velor_nms.Session(port=port, timeout=30, log_dir=logs) as s:
        def progress(p):
            if p.step == "[Sending file blocks...]":
                print("SENDING", flush=True)
        try:
            s.send_file(path, progress=progress)
        except KeyboardInterrupt as e:
            print("INTERRUPTED", e.result.code, e.result.exit_code, e.result.ok, flush=True)
            sys.exit(0)
    print("NOT INTERRUPTED", flush=True)
""")


def test_ctrl_c_ends_the_transfer_with_7010_writes_the_logs_and_raises(start_sim, firmware, tmp_path):
    # The device holds its answers from block 3 on: only Ctrl-C ends the transfer (the time-out
    # is 30 s).
    sim = start_sim("--hold-block", "3")
    logs = tmp_path / "logs"
    logs.mkdir()
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_SCRIPT, sim.port, str(firmware), str(logs)],
                             stdout=subprocess.PIPE, text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline().strip() == "SENDING"
        child.send_signal(signal.SIGINT)
        lines = [line.strip() for line in child.stdout if line.strip() != "SENDING"]
        assert child.wait(timeout=30) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stdout.close()
    assert lines == ["INTERRUPTED 7010 4 False"]
    assert logs_written(logs)


def test_port_that_does_not_open_raises_port_error_with_the_tools_reason(tmp_path):
    missing = tmp_path / "ttyNOTHERE"
    with pytest.raises(velor_nms.PortError) as error:
        velor_nms.Session(port=str(missing), log_dir=tmp_path)
    assert error.value.reason == "ERROR: Cannot open comport!"
    assert str(missing) in error.value.hint
    assert isinstance(error.value, velor_nms.Error)


def test_the_documented_upgrade_script_gives_a_line_per_modem(start_sim, firmware, tmp_path):
    # The script of docs/python.md, as it stands there.
    doc = (Path(__file__).resolve().parents[2] / "docs" / "python.md").read_text()
    script = doc.split("## Upgrading a list of modems", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]
    (tmp_path / "upgrade.py").write_text(script)
    sim = start_sim()
    missing = tmp_path / "ttyNOTHERE"
    (tmp_path / "modems.csv").write_text(f"port,daddr,subunit,baudrate\n{sim.port},0,0,115200\n{missing},5,0,\n")
    env = dict(os.environ, VELOR_NMS_LOG_DIR=str(tmp_path))
    run = subprocess.run([sys.executable, str(tmp_path / "upgrade.py"), str(tmp_path / "modems.csv"), str(firmware)],
                         capture_output=True, text=True, env=env, timeout=120)
    lines = run.stdout.splitlines()
    assert run.returncode == 1, run.stderr
    assert len(lines) == 2
    assert lines[0].startswith(f"{sim.port} daddr=0: OK: transferred {firmware.stat().st_size} bytes in ")
    assert lines[1].startswith(f"{missing} daddr=5: FAILED: port not opened: ")
