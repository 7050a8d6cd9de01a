#pragma once
// velor-nms-values: backs up, inspects and restores the NMS values of a modem with the NMS
// library, and converts definition files between plain XML and the protected container.
// Arguments are 'name=value' pairs as for the transfer tool (names matched without regard
// to case); the usage text (strGetValuesToolUsage) lists them.
#include <iosfwd>

#include "base/VelorTypes.h"
#include "comm/TLineSettings.h"
#include "nms/packets/NmsTarget.h"

class TStringList;
class TInterruption;

/// Exit codes of velor-nms-values.
enum TdValuesExitCode {
  VALUES_EXIT_OK = 0,
  /// No arguments: the usage text was printed.
  VALUES_EXIT_NO_ARGUMENTS = 1,
  /// An unknown name, a bad number, an unknown action or a missing argument.
  VALUES_EXIT_BAD_ARGUMENTS = 2,
  /// The port does not open.
  VALUES_EXIT_PORT = 3,
  /// The device did not answer, or refused or failed to take values.
  VALUES_EXIT_DEVICE = 4,
  /// A definition file or value file that cannot be read or written.
  VALUES_EXIT_FILE = 5,
};

enum class TdValuesAction { vaNONE, vaIDS, vaREAD, vaWRITE, vaPACK, vaUNPACK };

struct TdValuesToolParams {
  TdValuesAction tdAction = TdValuesAction::vaNONE;
  String strValueFile;        ///< VALUE_FILE
  String strNmsFile;          ///< NMS_FILE; empty: "VelorNMS.ID" beside the executable
  String strOutFile;          ///< OUT_FILE (pack, unpack)
  String strLogFile;          ///< LOG_FILE: the task log with every exchange, when given
  bool bChangedOnly = false;  ///< CHANGED_ONLY
  /// COMPORT (a number, 0 read as 256, or a device path or network port as typed) and
  /// BAUDRATE (a rate in bit/s or a rate index); the framing is the default, 8N1.
  TdLineSettings tdLine;
  /// SADDR, DADDR, SUBUNIT, TIMEOUT (seconds); the retries stay 0.
  TdNmsTarget tdTarget;
};

/// Reads the 'name=value' entries of `list` into `params`. A name is the text before the
/// first "=", matched without regard to case; the value is everything after it. False with
/// `error` set on an unknown name, an entry without "=", a number that does not convert or
/// lies outside its range (the target's numbers as the transfer tool checks them, with its
/// reasons), an unknown action, or an argument the action needs that is missing.
bool bParseValuesToolParams(const TStringList& list, TdValuesToolParams& params, String& error);

/// The usage text.
String strGetValuesToolUsage();

/// Runs the tool on the command line set with SetProgramArguments. Results (the id list,
/// the closing summary) go to `out`; progress lines, notes and error lines to `err`.
/// Returns the exit code. "--help" and "--version" alone print the usage text or the
/// version to `out` (exit 0). With `interruption`, its first signal ends the running task
/// at once; nothing half-read is saved, and the caller ends with the signal's exit code.
int i32RunValuesTool(std::ostream& out, std::ostream& err, TInterruption* interruption = nullptr);
