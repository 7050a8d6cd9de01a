// The Python module velor_nms: one NMS session (TNmsSession) for a script. Python's lock is
// let go while the line is waited on; the progress callback, the check for Ctrl-C and every
// other touch of Python happen on the calling thread with the lock taken back.
#include <errno.h>
#include <pybind11/eval.h>
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "base/VelorVersion.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "comm/TPortAddress.h"
#include "frontend/ToolSupport.h"
#include "nms/core/NmsExchangeReport.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/core/TVelorNmsFileTransferHandler.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsTarget.h"
#include "nms/session/PortReasons.h"
#include "nms/session/TNmsSession.h"
#include "nms/session/TransferOutcome.h"
#include "nms/values/TVelorNmsValueListHandler.h"
#include "python/PythonValues.h"

namespace py = pybind11;

namespace {

// The module's exception classes, made once at import and kept for the interpreter's life
// (never released: the module cannot be unloaded).
PyObject* g_port_error = nullptr;
// Like g_port_error, a strong reference taken in the module init; vRaiseDeviceError calls it to
// build each DeviceError.
PyObject* g_device_error = nullptr;

// The largest COM number, as the transfer tool takes it.
constexpr long long kMaxComNumber = 256;

// File names appended directly to the log folder, which is why a given log_dir is made to end in
// "/".
constexpr const char* kComLogName = "ComLog.txt";
constexpr const char* kTransferLogName = "TransferLog.txt";

// The Python type's name for error texts, such as "float" for 1.5.
String strTypeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

/// Raises the built-in exception `name` with `args` (OSError's subclasses take errno,
/// message and file name).
[[noreturn]] void vRaise(const char* name, const py::tuple& args) {
  // The class is looked up in builtins each call. ("FileNotFoundError", (ENOENT, text, path))
  // builds an exception with errno, strerror and filename set. Setting it and throwing
  // error_already_set makes pybind11 raise that same object.
  const py::object type = py::module_::import("builtins").attr(name);
  const py::object error = type(*args);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// Builds PortError(reason, hint, errno) from the failure's reason, detail and error number, in the
// order the Python class takes them.
[[noreturn]] void vRaisePortError(const TdLineOpenFailure& failure) {
  const py::object error =
      py::reinterpret_borrow<py::object>(g_port_error)(failure.strReason, failure.strDetail, failure.i32Error);
  PyErr_SetObject(g_port_error, error.ptr());
  throw py::error_already_set();
}

[[noreturn]] void vRaiseDeviceError(std::optional<int> code, const String& reason, const String& hint,
                                    const std::vector<String>& refusals) {
  // std::nullopt becomes None for a silent device, and the refusals become a list.
  const py::object error = py::reinterpret_borrow<py::object>(g_device_error)(code, reason, hint, refusals);
  PyErr_SetObject(g_device_error, error.ptr());
  throw py::error_already_set();
}

/// A whole number given as argument `name`, as Python typed it (bool is no number here).
String strInteger(py::handle value, const char* name) {
  // bool is a subclass of int in Python, so True would otherwise pass as 1.
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr()))
    throw py::type_error(String(name) + " must be an int, not " + strTypeName(value));
  // Returns the int's decimal text, so the checks below judge the number as typed, however large.
  return py::str(value);
}

/// A number of the target (or the block size), checked as the tools check it as typed.
Uint32 u32TargetNumber(py::handle value, const char* name, TdNmsTargetField field) {
  Uint32 number = 0;
  String reason;
  // The text is parsed and range-checked by the tools' own rule for that field, and its reason
  // becomes the ValueError message.
  if (!TdNmsTarget::bCheckTyped(field, name, strInteger(value, name), number, reason)) throw py::value_error(reason);
  return number;
}

/// A path given as str or os.PathLike.
String strPath(py::handle value, const char* name) {
  // Anything with __fspath__ goes through os.fspath, which may still give bytes; a bytes path is
  // refused by the second TypeError.
  if (!py::isinstance<py::str>(value) && !py::hasattr(value, "__fspath__"))
    throw py::type_error(String(name) + " must be a str or os.PathLike, not " + strTypeName(value));
  const py::object path = py::module_::import("os").attr("fspath")(value);
  if (!py::isinstance<py::str>(path))
    throw py::type_error(String(name) + " must name a path as str, not " + strTypeName(path));
  return path.cast<String>();
}

/// A file that must be there before anything is sent; FileNotFoundError otherwise.
void vCheckFile(const String& path, const char* name, const String& what) {
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing. A directory fails like a
  // missing file.
  if (std::filesystem::is_regular_file(path, error)) return;
  // For example, path='a.bin' gives FileNotFoundError "path='a.bin': local file 'a.bin' not found"
  // with errno ENOENT and the path as filename.
  vRaise("FileNotFoundError",
         py::make_tuple(ENOENT, String(name) + "='" + path + "': " + what + " '" + path + "' not found", path));
}

/// One line of the tools' port argument: a COM number, or a port address as typed.
void vReadPort(py::handle value, TdLineSettings& line) {
  long long number = 0;
  String typed;
  // An int is turned into its text and parsed like a string, so port=3 and port="3" both mean COM
  // 3.
  if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
    typed = py::str(value).cast<String>();
  } else if (py::isinstance<py::str>(value) || py::hasattr(value, "__fspath__")) {
    typed = strPath(value, "port");
  } else {
    throw py::type_error(
        "port must be a str (a device path, tcp://HOST:PORT or rfc2217://HOST:PORT) or an int "
        "(a COM number), not " +
        strTypeName(value));
  }
  // Text that is a whole number is taken as a COM number and range-checked; port=0 fails here.
  if (TryStrToTypedInt(typed, number)) {
    if (number < 1 || number > TdLineSettings::kMaxComNumber)
      throw py::value_error("port=" + typed + " is out of range: a port number is 1 to " +
                            std::to_string(TdLineSettings::kMaxComNumber));
    // Kept as plain decimal text, so the repr and the port property show it as a number.
    line.strPort = std::to_string(number);
    return;
  }
  // Any other text must parse as a port address. The text as typed is kept, not the parsed
  // address.
  TPortAddress address;
  String reason;
  if (!TPortAddress::bParse(typed, address, reason)) throw py::value_error("port=" + typed + ": " + reason);
  line.strPort = typed;
}

/// The progress as the callback gets it.
struct TdPyProgress {
  String strStep;
  int i32State = 1;
  int i32Percent = 0;
  std::uint64_t u64BytesSent = 0;
  std::uint64_t u64FileSize = 0;
  std::uint32_t u32Blocks = 0;
  std::uint32_t u32BlockSize = 0;
  std::uint32_t u32Pass = 0;
  std::uint32_t u32BlocksResent = 0;
  double dBytesPerSecond = 0;
  std::optional<double> dSecondsLeft;
  double dElapsedSeconds = 0;
};

// Copies the engine's progress into a plain value, so the callback gets a snapshot that outlives
// the engine's own object.
TdPyProgress tdGetPyProgress(const TdSessionProgress& progress) {
  TdPyProgress p;
  p.strStep = progress.strStep;
  p.i32State = progress.tdProgress.i32State;
  p.i32Percent = progress.tdProgress.i32Percent;
  const TdTransferFigures& f = progress.tdFigures;
  p.u64BytesSent = f.u64BytesSent;
  p.u64FileSize = f.u64FileSize;
  p.u32Blocks = f.u32BlockCount;
  // The block size widens from 16 to 32 bits for Python.
  p.u32BlockSize = f.u16BlockSize;
  p.u32Pass = f.u32Pass;
  p.u32BlocksResent = f.u32BlocksResent;
  p.dBytesPerSecond = f.dBytesPerSecond;
  // A negative estimate leaves seconds_left as None.
  if (f.dSecondsLeft >= 0) p.dSecondsLeft = f.dSecondsLeft;
  p.dElapsedSeconds = f.dElapsedSeconds;
  return p;
}

/// The end of a transfer.
struct TdPyTransferResult {
  bool bOk = false;
  int i32ExitCode = 0;
  int i32Code = 0;
  String strReason;
  String strRefusal;
  String strWarning;
  String strHint;
  // Set only for a failed transfer whose failed exchange was an error answer; None otherwise.
  std::optional<int> i32DeviceError;
  std::uint64_t u64Bytes = 0;
  std::uint64_t u64FileSize = 0;
  std::uint32_t u32BlocksResent = 0;
  double dSeconds = 0;
  String strStep;
  int i32State = 1;
  bool bCancelled = false;
  String strLogDir;
};

/// What a restore did.
struct TdPyRestoreReport {
  Uint32 u32Written = 0;
  Uint32 u32Unchanged = 0;
  Uint32 u32Skipped = 0;
  Uint32 u32Failed = 0;
  Uint32 u32NotReached = 0;
  bool bInterrupted = false;
  std::vector<String> Errors;
  std::vector<String> IncompleteArrays;
  /// (id, description, outcome, old, new) for each value of the file with a definition.
  std::vector<std::tuple<String, String, String, String, String>> Values;
};

// Names used in RestoreReport.values. The empty string after the switch is for a value outside the
// enum.
const char* pcGetOutcomeName(TdRestoreOutcome outcome) {
  switch (outcome) {
    case TdRestoreOutcome::roWRITE:
      return "write";
    case TdRestoreOutcome::roWRITTEN:
      return "written";
    case TdRestoreOutcome::roUNCHANGED:
      return "unchanged";
    case TdRestoreOutcome::roSKIPPED:
      return "skipped";
    case TdRestoreOutcome::roFAILED:
      return "failed";
  }
  return "";
}

/// Holds a Python exception raised while the engine ran (in the callback, or Ctrl-C seen
/// there), to be raised again once the engine has returned. Touched only with the lock held.
class TPendingError {
public:
  bool bSet() const { return _error != nullptr; }
  /// Takes the error Python has set now.
  void vTake() {
    // Only the first error is kept. Constructing error_already_set takes Python's current error.
    if (!_error) _error = std::make_unique<py::error_already_set>();
  }
  /// Takes a C++ exception of the callback as a RuntimeError.
  void vTake(const std::exception& e) {
    // A C++ exception is first set as Python's RuntimeError with its message, so it is captured
    // the same way.
    PyErr_SetString(PyExc_RuntimeError, e.what());
    vTake();
  }
  /// Raises the held error, with `result` as its attribute "result" when there is one.
  void vRaise(const py::object& result = py::none()) {
    // Does nothing when no error is held, so callers can call it after every step.
    if (!_error) return;
    // The held error is moved out and the slot cleared before throwing, so it is raised only once.
    py::error_already_set error = std::move(*_error);
    _error.reset();
    if (!result.is_none()) {
      try {
        // Attaches the result to the exception instance, so the caller can still read what the
        // task did.
        py::setattr(error.value(), "result", result);
      } catch (const py::error_already_set&) {
        // An exception that takes no attributes is raised as it is.
      }
    }
    // Throwing error_already_set hands the exception back to Python as it was raised, traceback
    // included.
    throw error;
  }

private:
  std::unique_ptr<py::error_already_set> _error;
};

// Python's Session. It keeps the line settings and NMS target checked at construction, plus an
// engine session that is dropped and opened afresh after any cancel. _reopen, _closed and _busy
// are read and written with Python's lock held.
class TPySession {
public:
  TPySession(py::object port, py::object baudrate, py::object daddr, py::object subunit, py::object timeout,
             py::object retries, py::object saddr, py::object log_dir) {
    vReadPort(port, _line);
    const String rate = strInteger(baudrate, "baudrate");
    long long typed = 0;
    String reason;
    // A rate below zero or above 32 bits is passed to the check as 0xFFFFFFFF instead of being
    // truncated, so the check judges that value rather than a wrapped one.
    if (!TryStrToTypedInt(rate, typed) ||
        !bCheckBaudRate(typed < 0 || typed > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<Uint32>(typed), reason))
      throw py::value_error(reason);
    _line.u32BaudRate = static_cast<Uint32>(typed);
    _target.u16SourceAddress = static_cast<Uint16>(u32TargetNumber(saddr, "saddr", TdNmsTargetField::tfSOURCE_ADDRESS));
    // The destination is range-checked on its own, then again together with the subunit read next;
    // bCheckDestination gets the argument's text as typed.
    const Uint32 destination = u32TargetNumber(daddr, "daddr", TdNmsTargetField::tfDESTINATION_ADDRESS);
    _target.u8SubUnit = static_cast<Uint8>(u32TargetNumber(subunit, "subunit", TdNmsTargetField::tfSUB_UNIT));
    if (!TdNmsTarget::bCheckDestination("daddr", py::str(daddr).cast<String>(), destination, _target.u8SubUnit, reason))
      throw py::value_error(reason);
    _target.u16DestinationAddress = static_cast<Uint16>(destination);
    _target.u8TimeOut = static_cast<Uint8>(u32TargetNumber(timeout, "timeout", TdNmsTargetField::tfTIME_OUT));
    _target.u32Retries = u32TargetNumber(retries, "retries", TdNmsTargetField::tfRETRIES);
    if (!log_dir.is_none()) {
      _log_dir = strPath(log_dir, "log_dir");
      std::error_code error;
      if (!std::filesystem::is_directory(_log_dir, error))
        vRaise("NotADirectoryError",
               py::make_tuple(ENOTDIR, "log_dir='" + _log_dir + "' is no folder the logs can go to", _log_dir));
      // A trailing slash is added, since strSaveLogs appends file names directly: "logs" becomes
      // "logs/".
      if (_log_dir.back() != '/') _log_dir += '/';
    }
    // The port opens in the constructor, so a Session that exists has opened its line; PortError
    // otherwise.
    vOpen();
  }

  ~TPySession() {
    // The workers stop (and the port closes) without Python's lock: nothing of theirs
    // needs it, and other Python threads go on meanwhile.
    if (_session) {
      py::gil_scoped_release release;
      _session.reset();
    }
  }

  // Refused while a task runs. A second close finds no session and only resets a null pointer.
  void vClose() {
    vCheckIdle();
    // The session is moved out and the flag set while the lock is still held, so any Python thread
    // that runs during the release sees the session closed.
    std::unique_ptr<TNmsSession> session = std::move(_session);
    _closed = true;
    py::gil_scoped_release release;
    session.reset();
  }

  bool bClosed() const { return _closed; }

  /// From any thread: ends the running task as Ctrl-C does.
  void vCancel() {
    // No session means the session is closed or a reopen failed, so there is nothing to cancel.
    if (!_session) return;
    // The next task's Session() drops this engine and opens a new one.
    _reopen = true;
    // The pointer is taken with the lock held. The cancel runs without the lock, so the running
    // task's callbacks, which take the lock, can go on.
    TNmsSession* session = _session.get();
    py::gil_scoped_release release;
    session->vCancel();
  }

  // Session() runs before TBusy, so a closed or busy session is refused, and a cancelled one
  // reopened, before this task marks itself busy.
  Uint32 u32Probe() {
    TNmsSession& session = Session();
    const TBusy busy(*this);
    TdProbeResult result;
    {
      py::gil_scoped_release release;
      result = session.tdProbe(_target);
    }
    // A target the engine refuses before sending becomes a ValueError with the engine's text.
    if (!result.strBadTarget.empty()) throw py::value_error(result.strBadTarget);
    if (result.bAnswered) return result.u32LargestBlock;
    const TdExchangeReport exchange = session.Nms().pGetCommunicator()->tdGetLastExchange();
    if (result.tdOutcome == TdExchangeOutcome::eoREFUSED) {
      // An error code without known text passes an empty text, so the refusal line is built from
      // the code alone.
      String text = result.strErrorText == kNmsInvalidErrorCodeText ? String() : result.strErrorText;
      vRaiseDeviceError(result.u16ErrorCode, strGetRefusalLine(exchange, "MAX_BLOCK_SIZE", text), "", {});
    }
    // Neither answered nor refused means a silent device: code None, with a hint built from the
    // port and the last exchange.
    vRaiseDeviceError(std::nullopt, "ERROR: No answer from the device", strNoAnswerHint(session, exchange), {});
  }

  // Every argument is checked before Session(), so a bad argument neither reopens the port nor
  // marks the session busy.
  py::object objSendFile(py::object path, py::object remote_name, py::object block_size, py::object progress) {
    TdTransferSettings settings;
    settings.tdTarget = _target;
    settings.strLocalFileName = strPath(path, "path");
    vCheckFile(settings.strLocalFileName, "path", "local file");
    if (!remote_name.is_none()) {
      if (!py::isinstance<py::str>(remote_name))
        throw py::type_error("remote_name must be a str or None, not " + strTypeName(remote_name));
      // Devices expect their file names in upper case, as the transfer tool sends them.
      settings.strRemoteFileName = UpperCase(remote_name.cast<String>());
    }
    // Checked by the tools' block-size rule, then narrowed to the 16 bits the engine takes.
    settings.u16BlockSize =
        static_cast<Uint16>(u32TargetNumber(block_size, "block_size", TdNmsTargetField::tfBLOCK_SIZE));
    if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
      throw py::type_error("progress must be callable or None, not " + strTypeName(progress));

    TNmsSession& session = Session();
    const TBusy busy(*this);
    // Holds the first Python error from the callback or a signal until the engine has returned and
    // the lock is held again.
    TPendingError pending;
    // Ctrl-C (or another signal's handler) is seen at the progress model's pace: each turn
    // of the run asks, and a raise there ends the transfer as the tool's Ctrl-C does.
    const auto check = [&pending, &session] {
      if (!pending.bSet() && PyErr_CheckSignals() != 0) {
        pending.vTake();
        session.vCancel();
      }
    };
    // The engine calls this on this thread; the lock is taken back for the whole call.
    const auto on_progress = [&](const TdSessionProgress& now) {
      py::gil_scoped_acquire acquire;
      check();
      // Once an error is held, or when no callback was given, the callback is not called; the
      // signal check above still runs each time.
      if (pending.bSet() || progress.is_none()) return;
      try {
        progress(tdGetPyProgress(now));
      } catch (py::error_already_set& e) {
        // restore() makes the exception Python's current error again, so vTake captures it the
        // same way it captures a signal's.
        e.restore();
        pending.vTake();
        session.vCancel();
      } catch (const std::exception& e) {
        pending.vTake(e);
        session.vCancel();
      }
    };
    // Polled by the engine. It looks for a signal first, then returns true once an error is held.
    const auto end_following = [&]() -> bool {
      py::gil_scoped_acquire acquire;
      check();
      return pending.bSet();
    };
    TdTransferResult run;
    {
      py::gil_scoped_release release;
      // The engine runs without Python's lock; other Python threads go on, and the callbacks take
      // the lock back.
      run = session.tdRunTransfer(settings, on_progress, end_following);
    }
    // A cancelled run leaves the line's waits cancelled: the next task opens it afresh.
    if (run.bCancelled || pending.bSet()) _reopen = true;

    TdPyTransferResult result;
    const TdTransferOutcome& outcome = run.tdOutcome;
    // ok follows the tool's exit code alone.
    result.bOk = outcome.i32ExitCode == EXIT_TRANSFERRED;
    result.i32ExitCode = outcome.i32ExitCode;
    result.i32Code = outcome.i32ErrorCode;
    result.strReason = outcome.strReason;
    result.strRefusal = outcome.strRefusal;
    result.strWarning = outcome.strWarning;
    result.strHint = outcome.strHint;
    // The device's code is read from the session's failed exchange, and only for a run that did
    // not succeed.
    if (const TdFailedExchange failed = session.Nms().tdGetFailedExchange();
        !result.bOk && failed.tdExchange.bErrorAnswer)
      result.i32DeviceError = failed.tdExchange.u16DeviceError;
    result.u64Bytes = run.u64BytesSent;
    result.u64FileSize = run.u64FileSize;
    result.u32BlocksResent = run.u32BlocksResent;
    result.dSeconds = run.dSeconds;
    result.i32State = run.i32LastStep;
    // The step text is looked up from the low byte of the last step number.
    result.strStep = TVelorNms::strGetStateText(static_cast<unsigned char>(run.i32LastStep & 0xFF));
    result.bCancelled = run.bCancelled;
    // Logs are saved on every outcome, before any held error is raised. A log that cannot be
    // written only warns.
    result.strLogDir = strSaveLogs(run.ExchangeLog, run.TrafficLog);
    // The result is built first, so a held callback exception or KeyboardInterrupt is raised
    // carrying it as "result"; otherwise the result is returned.
    py::object object = py::cast(result);
    pending.vRaise(object);
    return object;
  }

  py::dict dictReadValues(py::object definitions) {
    // ValuesFor checks the file, opens or reopens the session and loads the definitions before the
    // task is marked busy.
    TNmsValueBackup& backup = ValuesFor(definitions);
    const TBusy busy(*this);
    TPendingError pending;
    // Ctrl-C during the read is held in `pending` and raised right after, before the report is
    // judged.
    const TdValueReadReport read = tdRunWithSignals(backup, pending, [&backup] { return backup.tdRead(); });
    pending.vRaise();
    // A read that is not whole raises DeviceError, so a partial dict is never returned.
    vCheckRead(read, "The read");
    TVelorNmsValueListHandler& handler = *_session->Nms().pGetValueListHandler();
    py::dict values;
    // The handler's lock is held until the function returns, so the list cannot change while it is
    // walked.
    const auto lock = handler.LockValues();
    const TNmsValueList* list = handler.pGetValueList();
    for (Uint32 i = 0; i < list->u32GetCount(); ++i) {
      const TNmsValue* value = list->pGetData(i);
      // Keys are NMS id texts, and each value's Python type follows its definition through
      // objGetPythonValue.
      values[py::str(value->strGetNmsId())] = objGetPythonValue(*value);
    }
    return values;
  }

  Uint32 u32Backup(py::object definitions, py::object file) {
    // The file argument is checked first, before any traffic on the line.
    const String target = strPath(file, "file");
    TNmsValueBackup& backup = ValuesFor(definitions);
    const TBusy busy(*this);
    TPendingError pending;
    const TdValueReadReport read = tdRunWithSignals(backup, pending, [&backup] { return backup.tdRead(); });
    pending.vRaise();
    vCheckRead(read, "The backup", "'" + target + "' was not written");
    String error;
    bool saved = false;
    {
      py::gil_scoped_release release;
      // Saved without Python's lock, and only after a whole read.
      saved = backup.bSave(target, error);
    }
    // OSError with the engine's text as its only argument.
    if (!saved) vRaise("OSError", py::make_tuple(error));
    // Returns how many values the read listed.
    return read.u32Listed;
  }

  TdPyRestoreReport tdRestore(py::object definitions, py::object file, py::object changed_only) {
    const String source = strPath(file, "file");
    // Must be exactly bool; 1 or None raise TypeError.
    if (!PyBool_Check(changed_only.ptr()))
      throw py::type_error("changed_only must be a bool, not " + strTypeName(changed_only));
    const bool only_changed = changed_only.cast<bool>();
    vCheckFile(source, "file", "Value file");
    TNmsValueBackup& backup = ValuesFor(definitions);
    const TBusy busy(*this);
    TPendingError pending;
    // Loads the file's values first. A file error, or no value with a definition, stops the
    // restore before the device is asked anything.
    const TdValueLoadReport load = tdRunWithSignals(backup, pending, [&] { return backup.tdLoad(source); });
    pending.vRaise();
    if (!load.strFileError.empty()) throw py::value_error(load.strFileError);
    // For example, a file whose ids are all absent from defs.
    if (load.u32Loaded == 0) throw py::value_error("ERROR: No value of '" + source + "' has a definition");
    TdValueRestoreReport report = tdRunWithSignals(backup, pending, [&] { return backup.tdCompare(only_changed); });
    pending.vRaise();
    // A silent device during the compare stops the restore before anything is written.
    if (report.bNoAnswer)
      vRaiseDeviceError(std::nullopt, "ERROR: No answer from the device",
                        strNoAnswerHint(*_session, _session->Nms().pGetCommunicator()->tdGetLastExchange()),
                        strRefusals());
    // The lambda returns 0 because tdRunWithSignals stores the step's result in a variable, which
    // a void step could not give.
    tdRunWithSignals(backup, pending, [&] {
      backup.vWrite(report);
      return 0;
    });

    TdPyRestoreReport result;
    result.u32Written = report.u32Count(TdRestoreOutcome::roWRITTEN);
    result.u32Unchanged = report.u32Count(TdRestoreOutcome::roUNCHANGED);
    // skipped adds the file's values without a definition to those the compare skipped.
    result.u32Skipped = load.u32NoDefinition + report.u32Count(TdRestoreOutcome::roSKIPPED);
    result.u32Failed = report.u32Count(TdRestoreOutcome::roFAILED);
    result.u32NotReached = report.u32NotReached();
    // A stop before writing counts as interrupted too.
    result.bInterrupted = report.bInterrupted || report.bStoppedBeforeWriting;
    result.Errors = report.SetErrors;
    result.IncompleteArrays = report.IncompleteArrays;
    for (const TdRestoredValue& value : report.Values)
      result.Values.emplace_back(value.tdValue.strNmsId, value.tdValue.strDescription,
                                 pcGetOutcomeName(value.tdOutcome), value.strOldText, value.strNewText);
    // After Ctrl-C during the write, the report is still built and attached to the
    // KeyboardInterrupt as "result".
    pending.vRaise(py::cast(result));
    return result;
  }

  // COM numbers are shown bare and addresses quoted: port=3 but port='/dev/ttyUSB0'.
  String strRepr() const {
    long long number = 0;
    const String port = TryStrToTypedInt(_line.strPort, number) ? _line.strPort : "'" + _line.strPort + "'";
    return "<velor_nms.Session port=" + port + " baudrate=" + std::to_string(_line.u32BaudRate) +
           " daddr=" + std::to_string(_target.u16DestinationAddress) + " subunit=" + std::to_string(_target.u8SubUnit) +
           (_closed ? " closed>" : ">");
  }

  const TdLineSettings& Line() const { return _line; }
  const TdNmsTarget& Target() const { return _target; }
  std::optional<String> LogDir() const {
    // None when no log_dir was given; a kept value ends with "/".
    if (_log_dir.empty()) return std::nullopt;
    return _log_dir;
  }

private:
  /// Marks the session busy for one task: a second task, or a close, from another Python
  /// thread meanwhile is refused rather than pulling the engine from under the first.
  class TBusy {
  public:
    // Set on construction and cleared in the destructor, so a task that raises still frees the
    // session.
    explicit TBusy(TPySession& owner) : _owner(owner) { _owner._busy = true; }
    ~TBusy() { _owner._busy = false; }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

  private:
    TPySession& _owner;
  };

  // A task already marked busy makes any other task or close fail with ValueError.
  void vCheckIdle() const {
    if (_busy) throw py::value_error("the session is busy with a task of another thread");
  }

  // Builds a new engine session and opens the line without Python's lock.
  void vOpen() {
    auto session = std::make_unique<TNmsSession>();
    TdLineOpenFailure failure;
    bool open = false;
    {
      py::gil_scoped_release release;
      open = session->bOpen(_line, failure);
    }
    if (!open) {
      // A failed open still writes its logs. This runs with the lock held, since saving may issue
      // a warning; the returned folder is not used.
      strSaveLogs(session->GetExchangeLog(), session->GetTrafficLog());
      // The session is destroyed without the lock, then the lock is taken back to raise PortError;
      // _session stays null.
      py::gil_scoped_release release;
      session.reset();
      py::gil_scoped_acquire acquire;
      vRaisePortError(failure);
    }
    _session = std::move(session);
    // A freshly opened line clears any pending reopen.
    _reopen = false;
  }

  /// The open session, opened afresh after a cancel.
  TNmsSession& Session() {
    // Checks run in order: closed, then busy, then reopen.
    if (_closed) throw py::value_error("the session is closed");
    vCheckIdle();
    if (_reopen || !_session) {
      {
        // The old session is moved out while the lock is held and destroyed without it.
        std::unique_ptr<TNmsSession> old = std::move(_session);
        py::gil_scoped_release release;
        old.reset();
      }
      // vOpen may raise PortError. _session then stays null and the next task tries to open again.
      vOpen();
    }
    return *_session;
  }

  /// The value tasks, with `definitions` loaded and the target in place.
  TNmsValueBackup& ValuesFor(py::handle definitions) {
    // The definition file is checked before the session is touched.
    const String file = strPath(definitions, "defs");
    vCheckFile(file, "defs", "Definition file");
    TNmsSession& session = Session();
    TNmsValueBackup& backup = session.Values();
    backup.vClearCancelCount();
    // The target is set on every task, since a reopened session is a new engine.
    session.vSetTarget(_target);
    String error;
    bool loaded = false;
    {
      py::gil_scoped_release release;
      // Definitions are loaded afresh on each call, without Python's lock.
      loaded = backup.bLoadDefinitions(file, error);
    }
    if (!loaded) throw py::value_error("defs='" + file + "': " + error);
    return backup;
  }

  /// Runs `step` of the value tasks without Python's lock; Ctrl-C, seen whenever the task's
  /// progress moves, ends it at once and is held in `pending`.
  template <typename TStep>
  std::invoke_result_t<TStep&> tdRunWithSignals(TNmsValueBackup& backup, TPendingError& pending, TStep step) {
    // The progress hook is where a value task sees signals. Ctrl-C there cancels at once through
    // vCancelNow.
    backup.vSetOnProgress([&](const TdValueBackupProgress&) {
      py::gil_scoped_acquire acquire;
      if (!pending.bSet() && PyErr_CheckSignals() != 0) {
        pending.vTake();
        backup.vCancelNow();
      }
    });
    // Clears the hook on every exit, exceptions included, since it refers to `pending` and
    // `backup` of this call.
    struct TReset {
      TNmsValueBackup& backup;
      ~TReset() { backup.vSetOnProgress({}); }
    } reset{backup};
    // The step runs without the lock and its own result type is kept: a report, or int for the
    // write.
    auto result = [&] {
      py::gil_scoped_release release;
      return step();
    }();
    // A held error means the task was cut short, so the next task reopens the line.
    if (pending.bSet()) _reopen = true;
    return result;
  }

  /// Raises DeviceError for a read that is not whole, worded as the values tool words it.
  void vCheckRead(const TdValueReadReport& read, const String& what, const String& not_written = "") {
    if (read.bWhole()) return;
    const TdExchangeReport exchange = _session->Nms().pGetCommunicator()->tdGetLastExchange();
    // A device code is set only when the last exchange was an error answer.
    const std::optional<int> code =
        exchange.bErrorAnswer ? std::optional<int>(exchange.u16DeviceError) : std::optional<int>();
    const String hint = strNoAnswerHint(*_session, exchange);
    // Conditions are checked in order: interrupted, no ids, incomplete. Each one raises, so only
    // the first that holds is reported.
    if (read.bInterrupted) vRaiseDeviceError(code, "ERROR: " + what + " was interrupted", "", strRefusals());
    if (read.bNoIds)
      vRaiseDeviceError(code,
                        read.bNoAnswer ? "ERROR: No answer from the device" : "ERROR: The device listed no NMS ids",
                        hint, strRefusals());
    // For example: "ERROR: The backup is incomplete (<reason>): 'x.txt' was not written". The hint
    // is given only when the device did not answer.
    vRaiseDeviceError(code,
                      "ERROR: " + what + " is incomplete (" + read.strIncompleteReason + ")" +
                          (not_written.empty() ? "" : ": " + not_written),
                      read.bNoAnswer ? hint : "", strRefusals());
  }

  std::vector<String> strRefusals() const {
    // Copies the handler's refusal lines into a list for DeviceError.refusals.
    const TStringList lines = _session->Nms().pGetValueListHandler()->GetRefusalList();
    return std::vector<String>(lines.Lines().begin(), lines.Lines().end());
  }

  String strNoAnswerHint(TNmsSession& session, const TdExchangeReport& exchange) const {
    // Without a port the hint is empty.
    const TCommPort* port = session.pGetPort();
    return port ? strGetNoAnswerHint(*port, _target.u16DestinationAddress, exchange) : String();
  }

  /// Saves the two logs as the transfer tool does; a log that cannot be written is a
  /// warning, never a failure of the task. Returns the folder.
  String strSaveLogs(const TStringList& exchange_log, const TStringList& traffic_log) {
    String warning;
    // A given log_dir is used as it is. Otherwise the tools' folder is used, and its lookup fills
    // `warning` when it finds none.
    const String folder = _log_dir.empty() ? strGetLogDirectory(warning) : _log_dir;
    if (folder.empty()) {
      PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1);
      return folder;
    }
    // Writes ComLog.txt from the exchange log and TransferLog.txt from the traffic log, each in
    // its own try so one failure does not stop the other.
    for (const auto& [lines, name] :
         {std::pair{&exchange_log, kComLogName}, std::pair{&traffic_log, kTransferLogName}}) {
      try {
        lines->SaveToFile(folder + name);
      } catch (const std::exception& e) {
        const String text = String("WARNING: log file not written: ") + e.what();
        // PyErr_WarnEx returns nonzero when warnings are turned into errors (for example, with -W
        // error); that exception is then raised.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
      }
    }
    return folder;
  }

  TdLineSettings _line;
  TdNmsTarget _target;
  String _log_dir;
  std::unique_ptr<TNmsSession> _session;
  bool _reopen = false;
  bool _closed = false;
  bool _busy = false;
};

// Short repr: the step, the percentage and the bytes sent.
String strProgressRepr(const TdPyProgress& p) {
  return "<velor_nms.Progress step='" + p.strStep + "' percent=" + std::to_string(p.i32Percent) +
         " bytes_sent=" + std::to_string(p.u64BytesSent) + ">";
}

String strResultRepr(const TdPyTransferResult& r) {
  return "<velor_nms.TransferResult ok=" + String(r.bOk ? "True" : "False") +
         " exit_code=" + std::to_string(r.i32ExitCode) + " code=" + std::to_string(r.i32Code) +
         " bytes=" + std::to_string(r.u64Bytes) + " blocks_resent=" + std::to_string(r.u32BlocksResent) + ">";
}

String strReportRepr(const TdPyRestoreReport& r) {
  return "<velor_nms.RestoreReport written=" + std::to_string(r.u32Written) +
         " unchanged=" + std::to_string(r.u32Unchanged) + " skipped=" + std::to_string(r.u32Skipped) +
         " failed=" + std::to_string(r.u32Failed) + ">";
}

// The exceptions, written in Python so that they carry their fields as attributes and
// pickle like any other exception.
constexpr const char* kExceptions = R"(
class Error(Exception):
    """Base class of the errors velor_nms raises about the line and the device."""


class PortError(Error):
    """The port did not open.

    reason: the transfer tool's line ("ERROR: Cannot open comport!");
    hint: the port, the system's reason and what to do about it;
    errno: the error number of the failed open (0 when it gave none).
    """

    def __init__(self, reason, hint, errno=0):
        super().__init__(reason, hint, errno)
        self.reason = reason
        self.hint = hint
        self.errno = errno

    def __str__(self):
        return f"{self.reason} {self.hint}".strip()


class DeviceError(Error):
    """A value task or probe the device did not answer or refused.

    code: the device's error code when it refused, None when it did not answer;
    reason: the values tool's error line; hint: what to check for a silent device;
    refusals: the device's refusals, one line each.
    """

    def __init__(self, code, reason, hint="", refusals=()):
        super().__init__(code, reason, hint, list(refusals))
        self.code = code
        self.reason = reason
        self.hint = hint
        self.refusals = list(refusals)

    def __str__(self):
        return "\n".join(x for x in [self.reason, *self.refusals, self.hint] if x)
)";

}  // namespace

// Module init runs once at import. It builds the exception classes, keeps references for raising
// them, then binds the result types and Session.
PYBIND11_MODULE(velor_nms, m) {
  m.doc() =
      "Send files to Velor radio modems and read, back up and restore their values over NMS.\n\n"
      "A Session opens one serial port (or network serial server) to a modem; use it as a\n"
      "context manager. The engine is the one under velor-nms-transfer and velor-nms-values:\n"
      "results, reasons and hints read as the tools print them.";
  m.attr("__version__") = kVelorVersion;

  py::dict scope = m.attr("__dict__");
  // Runs the exception classes' source in the module's namespace, so Error, PortError and
  // DeviceError become module attributes.
  py::exec(kExceptions, scope);
  g_port_error = scope["PortError"].ptr();
  g_device_error = scope["DeviceError"].ptr();
  // The dict's items are borrowed references. The extra references keep the classes alive even if
  // the module attributes are replaced.
  Py_INCREF(g_port_error);
  Py_INCREF(g_device_error);

  // No constructor is bound, so Python code gets Progress objects only from send_file's callback.
  py::class_<TdPyProgress>(m, "Progress", "The transfer's progress as the progress callback gets it.")
      .def_readonly("step", &TdPyProgress::strStep, "The step's text, such as '[Sending file blocks...]'.")
      .def_readonly("state", &TdPyProgress::i32State, "The step's number (16 to 22; 1 idle).")
      .def_readonly("percent", &TdPyProgress::i32Percent, "Percent of the step done.")
      .def_readonly("bytes_sent", &TdPyProgress::u64BytesSent, "Bytes of blocks written, re-sends included.")
      .def_readonly("file_size", &TdPyProgress::u64FileSize, "The file's size in bytes.")
      .def_readonly("blocks", &TdPyProgress::u32Blocks, "The file's blocks (0 until known).")
      .def_readonly("block_size", &TdPyProgress::u32BlockSize, "Bytes a block.")
      .def_readonly("pass_", &TdPyProgress::u32Pass, "0 the first pass, 1 to 3 the re-send passes.")
      .def_readonly("blocks_resent", &TdPyProgress::u32BlocksResent, "Blocks written again so far.")
      .def_readonly("bytes_per_second", &TdPyProgress::dBytesPerSecond, "The rate over the blocks written so far.")
      .def_readonly("seconds_left", &TdPyProgress::dSecondsLeft, "Of the pass under way; None while not known.")
      .def_readonly("elapsed", &TdPyProgress::dElapsedSeconds, "Seconds since the first block was written.")
      .def("__repr__", &strProgressRepr);

  py::class_<TdPyTransferResult>(m, "TransferResult", "The end of a transfer, as the transfer tool reports it.")
      .def_readonly("ok", &TdPyTransferResult::bOk, "True when the device holds the file.")
      .def_readonly("exit_code", &TdPyTransferResult::i32ExitCode,
                    "The transfer tool's exit code for this outcome: 0 transferred, 4 failed.")
      .def_readonly("code", &TdPyTransferResult::i32Code, "The transfer's error code (0 transferred, 7010 cancelled).")
      .def_readonly("reason", &TdPyTransferResult::strReason,
                    "'ERROR: File transfer failed! (<code>: <reason>)'; empty when transferred.")
      .def_readonly("refusal", &TdPyTransferResult::strRefusal,
                    "What the device refused ('The device refused FT_FILE_NAME (1.3100) with error code 5').")
      .def_readonly("warning", &TdPyTransferResult::strWarning, "A warning of the device that did not fail it.")
      .def_readonly("hint", &TdPyTransferResult::strHint, "What to check when the device did not answer.")
      .def_readonly("device_error", &TdPyTransferResult::i32DeviceError,
                    "The device's error code when it refused the transfer; None otherwise.")
      .def_readonly("bytes", &TdPyTransferResult::u64Bytes, "Bytes of blocks written, re-sends included.")
      .def_readonly("file_size", &TdPyTransferResult::u64FileSize, "The file's size in bytes.")
      .def_readonly("blocks_resent", &TdPyTransferResult::u32BlocksResent, "Blocks written again.")
      .def_readonly("seconds", &TdPyTransferResult::dSeconds, "From the start of the transfer to its end.")
      .def_readonly("step", &TdPyTransferResult::strStep, "The text of the last step the run was seen in.")
      .def_readonly("state", &TdPyTransferResult::i32State, "The number of that step (16 to 22; 1 none).")
      .def_readonly("cancelled", &TdPyTransferResult::bCancelled, "A cancel (or Ctrl-C) ended it.")
      .def_readonly("log_dir", &TdPyTransferResult::strLogDir, "Where ComLog.txt and TransferLog.txt went.")
      .def("__repr__", &strResultRepr);

  py::class_<TdPyRestoreReport>(m, "RestoreReport", "What a restore wrote, as the values tool counts it.")
      .def_readonly("written", &TdPyRestoreReport::u32Written, "Values written, and taken by the device.")
      .def_readonly("unchanged", &TdPyRestoreReport::u32Unchanged, "Values the device held already.")
      .def_readonly("skipped", &TdPyRestoreReport::u32Skipped, "Values not writable, or without a definition.")
      .def_readonly("failed", &TdPyRestoreReport::u32Failed, "Values refused, not reached or not answered.")
      .def_readonly("not_reached", &TdPyRestoreReport::u32NotReached, "Failed values the write never came to.")
      .def_readonly("interrupted", &TdPyRestoreReport::bInterrupted, "A cancel cut the write short.")
      .def_readonly("errors", &TdPyRestoreReport::Errors, "The device's refusals, one line each.")
      .def_readonly("incomplete_arrays", &TdPyRestoreReport::IncompleteArrays, "Arrays left incomplete on the device.")
      .def_readonly("values", &TdPyRestoreReport::Values,
                    "(id, description, outcome, old, new) for each value of the file with a definition.")
      .def("__repr__", &strReportRepr);

  // Every constructor argument is taken as a plain object, so TPySession does its own type checks
  // and error messages.
  py::class_<TPySession>(m, "Session", R"(One line to one modem.

Session(port, baudrate=115200, daddr=0, subunit=0, timeout=5, retries=0, saddr=0, log_dir=None)

port: a device path ('/dev/ttyUSB0'), tcp://HOST:PORT, rfc2217://HOST:PORT, or a COM number.
baudrate: a rate in bit/s (or its index 0 to 11). daddr, subunit, saddr, timeout (seconds per
answer) and retries: the NMS target, with the transfer tool's ranges. log_dir: where
send_file writes ComLog.txt and TransferLog.txt (default: where the tools write theirs).

Opens the port at once: PortError when it does not open. Wrong arguments raise TypeError
or ValueError naming the value and its range.)")
      .def(py::init<py::object, py::object, py::object, py::object, py::object, py::object, py::object, py::object>(),
           py::arg("port"), py::arg("baudrate") = 115200, py::arg("daddr") = 0, py::arg("subunit") = 0,
           py::arg("timeout") = 5, py::arg("retries") = 0, py::arg("saddr") = 0, py::arg("log_dir") = py::none())
      .def(
          "__enter__", [](TPySession& self) -> TPySession& { return self; }, py::return_value_policy::reference)
      .def(
          "__exit__", [](TPySession& self, py::handle, py::handle, py::handle) { self.vClose(); }, py::arg("type"),
          py::arg("value"), py::arg("traceback"))
      .def("close", &TPySession::vClose, "Stops the engine and closes the port. Closing twice does nothing.")
      .def_property_readonly("closed", &TPySession::bClosed)
      .def("cancel", &TPySession::vCancel,
           "From any thread: ends the transfer (or value task) under way as Ctrl-C does (7010),\n"
           "unless the device holds the file already. The next task opens the port afresh.")
      .def("probe", &TPySession::u32Probe,
           "Asks the device for its largest block size (1.3108) and returns it (int).\n"
           "DeviceError when it refuses (code set) or does not answer (code None, with a hint).")
      .def("send_file", &TPySession::objSendFile, py::arg("path"), py::arg("remote_name") = py::none(),
           py::arg("block_size") = 0, py::arg("progress") = py::none(),
           R"(Sends the file at path into the device and returns a TransferResult.

remote_name: the name on the device (upper-cased; default: the file's name). block_size: 0
asks the device for its largest. progress: called on this thread with a Progress whenever
the step, the percentage or the figures change. A device that refuses or does not answer
gives a result with ok False, the code, the reason and the hint, as the transfer tool
reports it. An exception raised in progress ends the transfer as a cancel does (7010) and
is raised again; so is Ctrl-C (KeyboardInterrupt). The exception carries the result as its
attribute "result". The logs are written either way.)")
      .def("read_values", &TPySession::dictReadValues, py::arg("defs"),
           "Reads every value of the device, with the NMS ID definition file defs, and returns\n"
           "{id: value}: int, bool, str, bytes, or a list of bytes for an array. Values the\n"
           "device does not let read are left out. DeviceError when the read is not whole.")
      .def("backup", &TPySession::u32Backup, py::arg("defs"), py::arg("file"),
           "Reads every value and saves them to file, returning how many. Only a whole read is\n"
           "saved: otherwise DeviceError, and the file stays as it was.")
      .def("restore", &TPySession::tdRestore, py::arg("defs"), py::arg("file"), py::arg("changed_only") = true,
           "Writes the values of file to the device (with changed_only, those that differ from\n"
           "it), arrays whole, and returns a RestoreReport. DeviceError when the device does not\n"
           "answer the read before the write (nothing is written then).")
      .def_property_readonly("port",
                             [](const TPySession& s) -> py::object {
                               // Gives an int for a COM number and a str otherwise, following how
                               // the port is stored.
                               long long number = 0;
                               if (TryStrToTypedInt(s.Line().strPort, number)) return py::int_(number);
                               return py::str(s.Line().strPort);
                             })
      .def_property_readonly("baudrate", [](const TPySession& s) { return s.Line().u32BaudRate; })
      .def_property_readonly("daddr", [](const TPySession& s) { return s.Target().u16DestinationAddress; })
      .def_property_readonly("subunit", [](const TPySession& s) { return s.Target().u8SubUnit; })
      .def_property_readonly("timeout", [](const TPySession& s) { return s.Target().u8TimeOut; })
      .def_property_readonly("retries", [](const TPySession& s) { return s.Target().u32Retries; })
      .def_property_readonly("saddr", [](const TPySession& s) { return s.Target().u16SourceAddress; })
      .def_property_readonly("log_dir", &TPySession::LogDir)
      .def("__repr__", &TPySession::strRepr);
}
