"""Wrong arguments through the module: each gets a Python exception that names the value
and its limit, as the tools' messages do, before anything reaches the line; the session
stays usable after them."""
import pytest

import velor_nms

SESSION_CASES = [
    # (arguments, exception, message)
    (dict(port=0), ValueError, "port=0 is out of range: a port number is 1 to 256"),
    (dict(port="ftp://modem:4001"), ValueError, "port=ftp://modem:4001: "),
    (dict(port=None), TypeError, "port must be a str"),
    (dict(port=1.5), TypeError, "not float"),
    (dict(baudrate=12345), ValueError, "Baud rate 12345 cannot be set; the rates are 1200, "),
    (dict(baudrate=-1), ValueError, "cannot be set"),
    (dict(baudrate="115200"), TypeError, "baudrate must be an int, not str"),
    (dict(baudrate=True), TypeError, "baudrate must be an int, not bool"),
    (dict(daddr=70000), ValueError, "daddr=70000 is out of range: a destination address is 0 to 4095, or up to 65535"),
    (dict(daddr=-1), ValueError, "daddr=-1 is out of range"),
    (dict(daddr=0x1005, subunit=2), ValueError, "its top 4 bits (1) are not the sub-unit (2)"),
    (dict(subunit=16), ValueError, "subunit=16 is out of range: a sub-unit is 0 to 15"),
    (dict(timeout=256), ValueError, "timeout=256 is out of range: a time-out is 0 to 255 seconds"),
    (dict(timeout=1.5), TypeError, "timeout must be an int, not float"),
    (dict(retries=11), ValueError, "retries=11 is out of range: the retries are 0 to 10"),
    (dict(saddr=10**30), ValueError, f"saddr={10**30} is out of range: a source address is 0 to 65535"),
    (dict(log_dir="/nonexistent/logs"), NotADirectoryError, "log_dir='/nonexistent/logs' is no folder"),
    (dict(log_dir=5), TypeError, "log_dir must be a str or os.PathLike, not int"),
]


@pytest.mark.parametrize("arguments, exception, message", SESSION_CASES)
def test_wrong_session_arguments(arguments, exception, message):
    # Checked before the port is opened: the port named here does not exist.
    arguments = {"port": "/nonexistent/ttyS99", **arguments}
    with pytest.raises(exception) as error:
        velor_nms.Session(**arguments)
    assert message in str(error.value)


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    from conftest import Simulator
    tmp = tmp_path_factory.mktemp("bad_input")
    sim = Simulator(tmp)
    garbage = tmp / "garbage.xml"
    garbage.write_text("no definitions here")
    with velor_nms.Session(port=sim.port, log_dir=tmp) as s:
        yield s, tmp, sim.definitions, garbage
    sim.stop()


TASK_CASES = [
    # (task, arguments, exception, message); {tmp}, {defs} and {garbage} are filled in
    ("send_file", dict(path="{tmp}/none.bin"), FileNotFoundError, "path='{tmp}/none.bin': local file '{tmp}/none.bin' not found"),
    ("send_file", dict(path=3), TypeError, "path must be a str or os.PathLike, not int"),
    ("send_file", dict(path="{defs}", block_size=65536), ValueError, "block_size=65536 is out of range: a block size is 0 to 65535"),
    ("send_file", dict(path="{defs}", block_size=-1), ValueError, "block_size=-1 is out of range"),
    ("send_file", dict(path="{defs}", block_size="big"), TypeError, "block_size must be an int, not str"),
    ("send_file", dict(path="{defs}", remote_name=5), TypeError, "remote_name must be a str or None, not int"),
    ("send_file", dict(path="{defs}", progress=5), TypeError, "progress must be callable or None, not int"),
    ("read_values", dict(defs="{tmp}/none.xml"), FileNotFoundError, "defs='{tmp}/none.xml': Definition file '{tmp}/none.xml' not found"),
    ("read_values", dict(defs="{garbage}"), ValueError, "defs='{garbage}': Definition file '{garbage}' is no valid NMS ID definition file"),
    ("backup", dict(defs="{defs}", file=None), TypeError, "file must be a str or os.PathLike, not NoneType"),
    ("restore", dict(defs="{defs}", file="{tmp}/none.xml"), FileNotFoundError, "file='{tmp}/none.xml': Value file '{tmp}/none.xml' not found"),
    ("restore", dict(defs="{defs}", file="{garbage}"), ValueError, "{garbage}"),
    ("restore", dict(defs="{defs}", file="{defs}", changed_only="yes"), TypeError, "changed_only must be a bool, not str"),
]


@pytest.mark.parametrize("task, arguments, exception, message", TASK_CASES)
def test_wrong_task_arguments_leave_the_session_usable(session, task, arguments, exception, message):
    s, tmp, defs, garbage = session

    def fill(value):
        return value.format(tmp=tmp, defs=defs, garbage=garbage) if isinstance(value, str) else value

    with pytest.raises(exception) as error:
        getattr(s, task)(**{name: fill(value) for name, value in arguments.items()})
    assert fill(message) in str(error.value)
    assert s.probe() == 249


def test_a_closed_session_says_so(start_sim, tmp_path):
    sim = start_sim()
    s = velor_nms.Session(port=sim.port, log_dir=tmp_path)
    s.close()
    s.close()
    assert s.closed
    with pytest.raises(ValueError, match="the session is closed"):
        s.probe()
