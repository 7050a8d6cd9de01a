#include "app/ValuesTool.h"

#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>

#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "comm/TPortAddress.h"
#include "frontend/Interruption.h"
#include "frontend/ProgramParams.h"
#include "frontend/ToolSupport.h"
#include "nms/core/TVelorNmsCommunicator.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/facade/TVelorNms.h"
#include "nms/packets/NmsTarget.h"
#include "nms/session/PortReasons.h"
#include "nms/session/TNmsSession.h"
#include "nms/values/NmsValueText.h"
#include "nms/values/NmsValueTypes.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValueListHandler.h"

namespace {

struct TdActionName {
  const char* name;
  TdValuesAction action;
};
constexpr TdActionName kActions[] = {
    {"IDS", TdValuesAction::vaIDS},   {"READ", TdValuesAction::vaREAD},     {"WRITE", TdValuesAction::vaWRITE},
    {"PACK", TdValuesAction::vaPACK}, {"UNPACK", TdValuesAction::vaUNPACK},
};

String strError(const String& text) { return "ERROR: " + text + "\n"; }

TVelorNmsValueListHandler& Handler(TNmsSession& session) { return *session.Nms().pGetValueListHandler(); }

/// A progress line for every state (but idle and finished) with a text.
void vPrintProgress(std::ostream& err, const TdValueBackupProgress& progress) {
  if (progress.i32State == 1 || progress.i32State == 22) return;
  const String text = TVelorNms::strGetStateText(static_cast<unsigned char>(progress.i32State & 0xFF));
  if (!text.empty()) err << text << " " << progress.i32Percent << "%\n" << std::flush;
}

/// Loads the definition file; false (with the error line printed) when it is missing or
/// does not load.
bool bLoadDefinitions(TNmsSession& session, const String& file, std::ostream& err) {
  String error;
  if (session.Values().bLoadDefinitions(file, error)) return true;
  err << strError(error);
  return false;
}

/// Opens the line of the arguments and points the requests at their target; false (with
/// the error lines printed) when the port does not open.
bool bOpenLine(TNmsSession& session, const TdValuesToolParams& params, std::ostream& err) {
  TdLineOpenFailure failure;
  if (!session.bOpen(params.tdLine, failure)) {
    err << strError("Cannot open comport " + session.pGetPort()->GetPortAddress().strGetName() + "!");
    err << (failure.strDetail + "\n");
    return false;
  }
  session.vSetTarget(params.tdTarget);
  return true;
}

/// Writes the task log to `file` when one was asked for.
void vSaveLog(TNmsSession& session, const String& file, std::ostream& err) {
  if (file.empty()) return;
  try {
    Handler(session).GetTaskLog().SaveToFile(file);
  } catch (const std::exception& e) {
    err << "WARNING: log file not written: " << e.what() << "\n";
  }
}

/// True once a signal has cut the run short: what was read is incomplete.
bool bInterrupted(TNmsSession& session) { return session.Values().bCancelled(); }

/// The hint for a task that ended without an answer from the device; empty otherwise.
String strNoAnswerHint(TNmsSession& session, const TdValuesToolParams& params) {
  return strGetNoAnswerHint(*session.pGetPort(), params.tdTarget.u16DestinationAddress,
                            session.Nms().pGetCommunicator()->tdGetLastExchange());
}

String strDescribe(const TdValueName& value) { return value.strDescription + " (" + value.strNmsId + ")"; }

/// The error line of a device that stopped answering.
String strNoAnswer() { return strError("No answer from the device"); }

int i32ListIds(TNmsSession& session, std::ostream& out, std::ostream& err) {
  session.Values().vRunTask(vlsGET_ID_LIST);
  if (bInterrupted(session)) {
    err << strError("The id list was interrupted");
    return VALUES_EXIT_DEVICE;
  }
  auto lock = Handler(session).LockValues();
  const TNmsValueList* list = Handler(session).pGetValueList();
  if (list->u32GetCount() == 0) {
    err << (Handler(session).bNoAnswer ? strNoAnswer() : strError("The device listed no NMS ids"));
    return VALUES_EXIT_DEVICE;
  }
  for (Uint32 i = 0; i < list->u32GetCount(); ++i)
    out << list->pGetData(i)->strGetNmsId() << "\t" << list->pGetData(i)->strGetDescription() << "\n";
  return VALUES_EXIT_OK;
}

int i32ReadValues(TNmsSession& session, const TdValuesToolParams& params, std::ostream& out, std::ostream& err) {
  TNmsValueBackup& backup = session.Values();
  const TdValueReadReport read = backup.tdRead();
  // A backup holds what was read: a value the device does not let read is left out, so
  // that restoring the file never writes a value nobody read.
  for (auto it = read.NotReadable.rbegin(); it != read.NotReadable.rend(); ++it)
    err << "Left out (not readable): " << strDescribe(*it) << "\n";
  // An interrupted read is incomplete: the value file is left as it was, and nothing
  // half-read is saved beside it either.
  if (read.bInterrupted) {
    err << strError("The read was interrupted: '" + params.strValueFile + "' was not written");
    return VALUES_EXIT_DEVICE;
  }
  if (read.bNoIds) {
    err << (read.bNoAnswer ? strNoAnswer() : strError("The device listed no NMS ids"));
    return VALUES_EXIT_DEVICE;
  }
  String error;
  if (read.bWhole()) {
    if (!backup.bSave(params.strValueFile, error)) {
      err << (error + "\n");
      return VALUES_EXIT_FILE;
    }
    out << "Saved " << read.u32Listed << " values to '" << params.strValueFile << "'\n";
    return VALUES_EXIT_OK;
  }

  // Not a whole backup: the named file stays as it was; what was read goes beside it.
  for (const TdValueReadReport::TdMissing& missing : read.Missing)
    err << strError(missing.bElements ? "The elements of " + strDescribe(missing.tdValue) + " were not read"
                                      : "No value from the device for " + strDescribe(missing.tdValue));
  if (read.bNoAnswer) err << strNoAnswer();
  String partial_note;
  if (read.u32Read > 0) {
    const String partial = params.strValueFile + ".partial";
    if (!backup.bSavePartial(partial, error))
      err << (error + "\n");
    else
      partial_note = "; what was read (" + IntToStr(read.u32Read) + " of " + IntToStr(read.u32Listed) +
                     " values) is in '" + partial + "'";
  }
  err << strError("The backup is incomplete (" + read.strIncompleteReason + "): '" + params.strValueFile +
                  "' was not written" + partial_note);
  return VALUES_EXIT_DEVICE;
}

int i32WriteValues(TNmsSession& session, const TdValuesToolParams& params, std::ostream& out, std::ostream& err) {
  TNmsValueBackup& backup = session.Values();
  // Nothing is written once the run was interrupted, and the error says that, not what an
  // emptied list would seem to say.
  const String not_written =
      strError("The restore was interrupted: nothing of '" + params.strValueFile + "' was written");
  const TdValueLoadReport load = backup.tdLoad(params.strValueFile);
  if (load.bInterrupted) {
    err << not_written;
    return VALUES_EXIT_DEVICE;
  }
  if (!load.strFileError.empty()) {
    err << (load.strFileError + "\n");
    return VALUES_EXIT_FILE;
  }
  if (load.u32Loaded == 0) {
    err << strError("No value of '" + params.strValueFile + "' has a definition");
    return VALUES_EXIT_FILE;
  }
  if (load.u32NoDefinition > 0)
    err << "Left out (no definition): " << load.u32NoDefinition << " values of '" << params.strValueFile << "'\n";
  if (!bOpenLine(session, params, err)) return VALUES_EXIT_PORT;

  TdValueRestoreReport report = backup.tdCompare(params.bChangedOnly);
  if (report.bStoppedBeforeWriting) {
    err << not_written;
    return VALUES_EXIT_DEVICE;
  }
  if (report.bNoAnswer) {
    err << strNoAnswer() << strError("Nothing of '" + params.strValueFile + "' was written");
    return VALUES_EXIT_DEVICE;
  }
  for (const TdRestoredValue& value : report.Values)
    if (value.tdOutcome == TdRestoreOutcome::roSKIPPED)
      err << "Skipped (not writable): " << strDescribe(value.tdValue) << "\n";
  backup.vWrite(report);
  if (report.bStoppedBeforeWriting) err << not_written;

  for (const TdRestoredValue& value : report.Values)
    if (value.tdOutcome == TdRestoreOutcome::roWRITTEN)
      out << "Wrote " << value.tdValue.strNmsId << " " << value.tdValue.strDescription << ": " << value.strOldText
          << " -> " << value.strNewText << "\n";
  for (const String& line : report.SetErrors) err << strError(line);
  // Values the task never came to: it was interrupted, or the device had stopped answering.
  if (const Uint32 u32_left = report.u32NotReached(); u32_left > 0) {
    const String left = IntToStr(u32_left) + (u32_left == 1 ? " value was" : " values were") + " not written";
    if (report.bInterrupted)
      err << strError("The restore was interrupted: " + left);
    else
      err << strNoAnswer() << strError(left);
  }
  // An array between its reset and its last element holds neither the old nor the new
  // elements: each one is named.
  if (!report.IncompleteArrays.empty()) {
    String names;
    for (const String& name : report.IncompleteArrays) names += (names.empty() ? "" : ", ") + name;
    err << strError("Left incomplete on the device: " + names);
  }
  const Uint32 u32_failed = report.u32Count(TdRestoreOutcome::roFAILED);
  out << "Wrote the values of '" << params.strValueFile << "'"
      << (params.bChangedOnly ? " that differ from the device" : "") << ": "
      << report.u32Count(TdRestoreOutcome::roWRITTEN) << " written, " << report.u32Count(TdRestoreOutcome::roUNCHANGED)
      << " unchanged, " << load.u32NoDefinition + report.u32Count(TdRestoreOutcome::roSKIPPED) << " skipped, "
      << u32_failed << " failed\n";
  return u32_failed == 0 ? VALUES_EXIT_OK : VALUES_EXIT_DEVICE;
}

int i32ConvertDefinitions(const TdValuesToolParams& params, const String& nms_file, std::ostream& out,
                          std::ostream& err) {
  const bool b_protected = params.tdAction == TdValuesAction::vaPACK;
  if (!InputExists(nms_file)) {
    err << strError("Definition file '" + nms_file + "' not found");
    return VALUES_EXIT_FILE;
  }
  TVelorNmsBase base;
  if (!base.bLoadFromFile(nms_file)) {
    err << strError("Definition file '" + nms_file + "' is no valid NMS ID definition file: " + base.strGetLastError());
    return VALUES_EXIT_FILE;
  }
  // The document is written as it was read: converting the form changes no content (not
  // even the version, which only a save of edited definitions advances).
  if (!base.bExportToFile(params.strOutFile, b_protected)) {
    err << strError("Cannot write '" + params.strOutFile + "': " + base.strGetLastError());
    return VALUES_EXIT_FILE;
  }
  out << "Saved " << (b_protected ? "protected" : "plain XML") << " definition file '" << params.strOutFile << "' ("
      << base.pGetValueList()->u32GetCount() << " NMS ids, " << base.pGetErrorList()->u32GetCount() << " errors)\n";
  return VALUES_EXIT_OK;
}

}  // namespace

bool bParseValuesToolParams(const TStringList& list, TdValuesToolParams& params, String& error) {
  bool b_action = false;
  String daddr_typed;  // the last daddr= as typed, checked against the sub-unit at the end
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const String& entry = list[i];
    const std::size_t eq = entry.find('=');
    if (eq == String::npos) {
      error = "Argument '" + entry + "' is no name=value pair";
      return false;
    }
    const String name = UpperCase(entry.substr(0, eq));
    const String value = entry.substr(eq + 1);
    auto number = [&](Uint32 max, Uint32& out) {
      int i32_value = 0;
      if (!TryStrToInt(value, i32_value) || i32_value < 0 || static_cast<Uint32>(i32_value) > max) {
        error = "Argument '" + entry + "': '" + value + "' is no number from 0 to " + IntToStr(max);
        return false;
      }
      out = static_cast<Uint32>(i32_value);
      return true;
    };
    // The target's numbers as the transfer tool reads them: checked as typed, with the reason.
    auto target = [&](TdNmsTargetField field, Uint32& out) {
      String lower = name;
      for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
      return TdNmsTarget::bCheckTyped(field, lower, value, out, error);
    };
    Uint32 n = 0;
    int n_port = 0;
    if (name == "ACTION") {
      const String upper = UpperCase(value);
      b_action = false;
      for (const auto& a : kActions)
        if (upper == a.name) {
          params.tdAction = a.action;
          b_action = true;
        }
      if (!b_action) {
        error = "Unknown action '" + value + "'";
        return false;
      }
    } else if (name == "VALUE_FILE") {
      params.strValueFile = value;
    } else if (name == "NMS_FILE") {
      params.strNmsFile = value;
    } else if (name == "OUT_FILE") {
      params.strOutFile = value;
    } else if (name == "LOG_FILE") {
      params.strLogFile = value;
    } else if (name == "CHANGED_ONLY") {
      if (!number(1, n)) return false;
      params.bChangedOnly = n != 0;
    } else if (name == "COMPORT") {
      TPortAddress address;
      if (TryStrToInt(value, n_port)) {
        if (!number(255, n)) return false;
        // 0 has always meant COM256.
        params.tdLine.strPort = IntToStr(n == 0 ? 256 : static_cast<int>(n));
      } else if (TPortAddress::bParse(value, address, error)) {
        params.tdLine.strPort = value;
      } else {
        error = "Argument '" + entry + "': " + error;
        return false;
      }
    } else if (name == "BAUDRATE") {
      if (!number(0x7FFFFFFF, n)) return false;
      if (!bCheckBaudRate(n, error)) return false;
      params.tdLine.u32BaudRate = n;
    } else if (name == "SADDR") {
      if (!target(TdNmsTargetField::tfSOURCE_ADDRESS, n)) return false;
      params.tdTarget.u16SourceAddress = static_cast<Uint16>(n);
    } else if (name == "DADDR") {
      if (!target(TdNmsTargetField::tfDESTINATION_ADDRESS, n)) return false;
      params.tdTarget.u16DestinationAddress = static_cast<Uint16>(n);
      daddr_typed = value;
    } else if (name == "SUBUNIT") {
      if (!target(TdNmsTargetField::tfSUB_UNIT, n)) return false;
      params.tdTarget.u8SubUnit = static_cast<Uint8>(n);
    } else if (name == "TIMEOUT") {
      if (!target(TdNmsTargetField::tfTIME_OUT, n)) return false;
      params.tdTarget.u8TimeOut = static_cast<Uint8>(n);
    } else {
      error = "Unknown argument '" + entry + "'";
      return false;
    }
  }
  if (!b_action) {
    error = "No action given";
    return false;
  }
  if (!daddr_typed.empty() &&
      !TdNmsTarget::bCheckDestination("daddr", daddr_typed, params.tdTarget.u16DestinationAddress,
                                      params.tdTarget.u8SubUnit, error))
    return false;
  const bool b_value_file = params.tdAction == TdValuesAction::vaREAD || params.tdAction == TdValuesAction::vaWRITE;
  if (b_value_file && params.strValueFile.empty()) {
    error = "This action needs 'value_file=<FILE>'";
    return false;
  }
  const bool b_convert = params.tdAction == TdValuesAction::vaPACK || params.tdAction == TdValuesAction::vaUNPACK;
  if (b_convert && params.strOutFile.empty()) {
    error = "This action needs 'out_file=<FILE>'";
    return false;
  }
  return true;
}

String strGetValuesToolUsage() {
  return "velor-nms-values - NMS values of a modem: list, back up, restore; definition files\n"
         "\n"
         "Usage: velor-nms-values 'action=<ACTION>' ['name=value' ...]\n"
         "       velor-nms-values --help | --version\n"
         "\n"
         "Actions:\n"
         "  action=ids      list the device's NMS ids, one per line: id, a tab, description\n"
         "  action=read     read all values into the value file: 'value_file=<FILE>'\n"
         "  action=write    write the values of 'value_file=<FILE>' to the device;\n"
         "                  with 'changed_only=1' only those that differ from the device\n"
         "  action=pack     convert the definition file 'nms_file=<IN>' into the protected\n"
         "                  container 'out_file=<OUT>'\n"
         "  action=unpack   convert the definition file 'nms_file=<IN>' into plain XML\n"
         "                  'out_file=<OUT>'\n"
         "\n"
         "Arguments (names in any case):\n"
         "  nms_file=<FILE>   NMS ID definition file, plain or protected\n"
         "                    (default: VelorNMS.ID beside the executable)\n"
         "  value_file=<FILE> value file to write (read) or to read (write)\n"
         "  changed_only=1    write only the values that differ from the device\n"
         "  out_file=<FILE>   output of pack and unpack\n"
         "  comport=<PORT>    port COM<N> as a number (default 1), a device path such as\n"
         "                    /dev/ttyUSB0 or /dev/serial/by-id/..., or a port of a serial\n"
         "                    device server: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT\n"
         "  baudrate=<RATE>   1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,\n"
         "                    115200 (default), 128000 or 256000 bit/s, or their index 0-11\n"
         "  saddr=<ADDRESS>   source address 0 to 65535 (default 0)\n"
         "  daddr=<ADDRESS>   destination address 0 to 4095, 0 the local modem (default 0);\n"
         "                    up to 65535 when its top 4 bits are the sub-unit\n"
         "  subunit=<N>       sub-unit 0 to 15 (default 0)\n"
         "  timeout=<SECONDS> wait for each answer, 0 to 255 (default 5)\n"
         "  log_file=<FILE>   write the task log with every exchange to FILE\n"
         "\n"
         "Progress lines and errors go to standard error, results to standard output.\n"
         "Ctrl-C, SIGTERM and SIGHUP end the task at once; nothing half-read is saved. An\n"
         "array being written is finished first; a second Ctrl-C stops it at once.\n"
         "\n"
         "Exit codes:\n"
         "  0  success\n"
         "  1  no arguments (this text)\n"
         "  2  wrong arguments\n"
         "  3  the port does not open\n"
         "  4  the device did not answer, or refused or did not take values\n"
         "  5  a definition or value file cannot be read or written\n";
}

int i32RunValuesTool(std::ostream& out, std::ostream& err, TInterruption* interruption) {
  TStringList arguments;
  if (!bGetProgramArguments(&arguments)) {
    out << strGetValuesToolUsage();
    return VALUES_EXIT_NO_ARGUMENTS;
  }
  if (arguments.Count() == 1 && (arguments[0] == "--help" || arguments[0] == "--version")) {
    out << (arguments[0] == "--help" ? strGetValuesToolUsage() : strGetVersionLine("velor-nms-values") + "\n");
    return VALUES_EXIT_OK;
  }
  TdValuesToolParams params;
  String error;
  if (!bParseValuesToolParams(arguments, params, error)) {
    err << strError(error) << "\n" << strGetValuesToolUsage();
    return VALUES_EXIT_BAD_ARGUMENTS;
  }
  const String nms_file = params.strNmsFile.empty() ? GetExePath() + kNmsIdFileName : params.strNmsFile;
  if (params.tdAction == TdValuesAction::vaPACK || params.tdAction == TdValuesAction::vaUNPACK)
    return i32ConvertDefinitions(params, nms_file, out, err);

  TNmsSession session;
  session.Values().vSetOnProgress([&err](const TdValueBackupProgress& progress) { vPrintProgress(err, progress); });
  if (!bLoadDefinitions(session, nms_file, err)) return VALUES_EXIT_FILE;
  TNmsValueBackup& backup = session.Values();
  // The first signal stops the task at once, unless an array is being written: that one is
  // finished first (stopped between its reset and its last element it would be left
  // incomplete), and a second signal stops it too.
  const auto stop = [&backup, &err] {
    TVelorNmsValueListHandler::TdArrayUnderWay array;
    if (!backup.bCancelAfterArray(array)) return false;
    // Written on the signal's thread straight into the stream's buffer (which takes its
    // own lock), so that no state of the stream is shared with the main thread's writes.
    const String line = "finishing " + array.strNmsId + " (" + IntToStr(array.u32Done) + " of " +
                        IntToStr(array.u32Count) + " elements); press Ctrl-C again to stop now\n";
    if (std::streambuf* buffer = err.rdbuf()) {
      buffer->sputn(line.data(), static_cast<std::streamsize>(line.size()));
      buffer->pubsync();
    }
    return true;
  };
  const TInterruption::TGuard guard =
      interruption ? interruption->OnInterruptLettingFinish(stop, [&backup] { backup.vCancelNow(); })
                   : TInterruption::TGuard(nullptr);
  int code = VALUES_EXIT_OK;
  if (params.tdAction == TdValuesAction::vaWRITE) {
    code = i32WriteValues(session, params, out, err);
  } else if (!bOpenLine(session, params, err)) {
    code = VALUES_EXIT_PORT;
  } else if (params.tdAction == TdValuesAction::vaIDS) {
    code = i32ListIds(session, out, err);
  } else {
    code = i32ReadValues(session, params, out, err);
  }
  // What the device refused, in its own words where the definitions have them: a refusal is
  // an answer, so it gets no cable hint (the hint below follows the last exchange).
  if (!bInterrupted(session)) {
    const TStringList refusals = Handler(session).GetRefusalList();
    for (const String& line : refusals.Lines()) err << line << "\n";
  }
  if (const String hint = strNoAnswerHint(session, params);
      code == VALUES_EXIT_DEVICE && !bInterrupted(session) && !hint.empty())
    err << (hint + "\n");
  vSaveLog(session, params.strLogFile, err);
  out.flush();
  err.flush();
  return code;
}
