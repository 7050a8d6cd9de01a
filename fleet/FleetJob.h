#pragma once
// A fleet job: what to do (a firmware, a profile of values, or both) and to which stations,
// read from one JSON file. Everything a run needs is checked here, before any modem is
// touched: a job that names a missing file, a station twice, an address the frame cannot
// carry or a key nobody knows is refused whole, the error naming the key (or the line of a
// station list) and why.
#include <optional>
#include <vector>

#include "base/VelorTypes.h"
#include "nms/packets/NmsTarget.h"

/// Skips the firmware of a station whose value `strNmsId` already reads as `strEquals` (the
/// way a station that runs the new firmware is recognised: a stored file cannot be read back).
struct TdFleetSkipIf {
  String strNmsId;
  String strEquals;
  /// The definitions the value is read by: skip_if's own, else the values' definitions.
  String strDefinitions;
};

struct TdFleetFirmware {
  /// The local file, its path resolved against the job's folder.
  String strFile;
  /// Empty: the name part of the local file.
  String strRemoteName;
  /// 0: ask each device for its largest.
  Uint16 u16BlockSize = 0;
  std::optional<TdFleetSkipIf> SkipIf;
};

struct TdFleetValues {
  /// The NMS ID definitions and the value file, paths resolved against the job's folder.
  String strDefinitions;
  String strFile;
  bool bChangedOnly = true;
  /// Empty: no backup before writing.
  String strBackupDir;
};

struct TdFleetStation {
  String strName;
  /// The port as written (a device path, a COM number, tcp://, rfc2217://).
  String strPort;
  Uint32 u32BaudRate = 115200;
  TdNmsTarget tdTarget;
  /// Where it was listed, for messages: "stations[2]" or "stations.csv line 4".
  String strListedAt;
};

struct TdFleetJob {
  /// The job file, and its folder (relative paths of the job are read from there).
  String strPath;
  String strFolder;
  std::optional<TdFleetFirmware> Firmware;
  std::optional<TdFleetValues> Values;
  std::vector<TdFleetStation> Stations;
  /// The sizes of the first waves; after the last the rest goes in waves of its size.
  /// Empty: one wave of every station.
  std::vector<Uint32> Waves;
  /// Above this share of failed stations (of all run so far) no further wave starts.
  double dMaxFailedPercent = 100;
  /// Most lines run side by side.
  Uint32 u32MaxLines = 16;
  /// A digest of the job file's bytes: the journal of a run belongs to exactly this job.
  String strDigest;
};

/// Most stations a job may name (stations and stations_from together).
inline constexpr std::size_t kMaxFleetStations = 100'000;

/// Reads and checks the job file at `path`; false with `error` ("<file>: <key>: <why>")
/// when the job is refused, and `job` is then unspecified.
bool bLoadFleetJob(const String& path, TdFleetJob& job, String& error);

/// As bLoadFleetJob for the job's text; `path` names it in messages and gives the folder
/// relative paths are read from.
bool bParseFleetJob(const String& text, const String& path, TdFleetJob& job, String& error);

/// Reads a station list in CSV: a header line naming the columns (name, port, baudrate,
/// daddr, subunit; name, port and daddr required, in any order), then one station a line.
/// False with `error` ("<file> line <n>: <why>") on the first line that does not read.
bool bReadFleetStationsCsv(const String& path, std::vector<TdFleetStation>& stations, String& error);

/// Reads the stations of a network drawing of the studio: every modem and repeater (hosts
/// are no modems), named by its label, at its address and sub-unit, over the line of the one
/// local modem with a port its links lead to. False with `error` ("<file> station <id>: <why>")
/// for a drawing that does not load or a station no such local modem (or more than one) reaches.
bool bReadFleetStationsDrawing(const String& path, std::vector<TdFleetStation>& stations, String& error);

/// The FNV-1a 64-bit digest of `bytes`, as 16 hexadecimal digits.
String strFleetDigest(const String& bytes);
