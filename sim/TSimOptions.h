#pragma once
// Settings of the NMS device simulator and their command-line form.
#include <chrono>
#include <map>
#include <vector>

#include "base/VelorTypes.h"
#include "sim/TSimFaults.h"

/// A remote station of its own behind the local modem: its own file store (a folder
/// "station-<address>" in the store folder), value table and faults. Addresses that are not
/// listed answer as the one device they always did.
struct TSimStationOptions {
  /// 1 to 4095.
  Uint16 u16Address = 0;
  /// Never answers: the local modem acknowledges sending the request on, and that is all.
  bool bSilent = false;
  /// NMS id -> error code answered in place of the VALUE.
  std::map<Uint16, Uint16> ErrorIds;
  /// After a finalised transfer the station restarts: for this long it does not answer.
  Uint32 u32RestartMs = 0;
};

struct TSimOptions {
  /// Folder of the port link COM<n> (required).
  String strPortDir;
  int iComNumber = 1;
  /// Folder that receives the finalised files.
  String strStoreDir = ".";
  /// Stop after the first finalised transfer.
  bool bOnce = false;
  /// How long the simulator goes on answering after that transfer at most, so that the
  /// client gets its last answers; it ends earlier when the client closes the port.
  std::chrono::milliseconds OnceLinger{5000};
  /// Emulated line rate in bits per second (10 bits per byte); 0 delivers at once.
  Uint32 u32BaudRate = 0;
  /// The answer to MAX_BLOCK_SIZE.
  Uint32 u32MaxBlockSize = 249;
  /// One line per received and sent frame on standard error.
  bool bVerbose = false;
  /// A "TIMING ..." line before each verdict (see TSimTiming).
  bool bTiming = false;
  /// A "RATE <bit/s>" line whenever input arrives at another termios rate than the one
  /// last reported (the first input always reports): what the client set the line to.
  bool bReportRate = false;
  TSimFaultOptions Faults;
  /// The device's value table (TSimValueTable): "builtin", or a value file read with the
  /// definitions of strDefinitionFile; empty for none.
  String strValueFile;
  String strDefinitionFile;
  /// With the built-in table: where to write its definitions (plain XML) at start-up.
  String strWriteDefinitions;
  /// Remote stations with a store, values and faults of their own.
  std::vector<TSimStationOptions> Stations;
};

/// Reads the arguments (without the program name) into `options`. Returns false with
/// `error` set on an unknown option, a missing or malformed value, or a missing
/// --port-dir. `help` becomes true when --help or --version was given (the rest is then
/// not checked; the caller tells which from the arguments).
bool bParseSimOptions(const std::vector<String>& args, TSimOptions& options, bool& help, String& error);

/// The --help text: every option with its meaning.
String strSimUsage();
