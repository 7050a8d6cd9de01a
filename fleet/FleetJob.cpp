/*
 * Reads a fleet job from JSON text: the firmware and/or values to write, defaults for the target
 * fields, wave sizes, limits, and the stations, listed inline, taken from a CSV list or a network
 * drawing, or both. Every nested reader stops at the first fault by throwing a TJobError through
 * vRefuse; bParseFleetJob and the two list readers catch it and word it as "file: key: why".
 * bLoadFleetJob reads the file up to kMaxJobBytes and passes it to bParseFleetJob. Stations from a
 * CSV list or a drawing are first built as JSON objects and then go through the same ReadStation
 * as inline ones, so one set of rules holds for all. Once all stations are read, entries naming
 * the same modem or the same name are refused.
 */
#include "fleet/FleetJob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "fleet/FleetLines.h"
#include "network/TNetworkDrawing.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

/// Largest job or station list that is read (a job of a hundred thousand stations is far
/// below this; a larger file is no job).
constexpr std::size_t kMaxJobBytes = std::size_t{64} << 20;

/// A refusal of the job, carried out of the nested readers to the one place that words it.
struct TJobError {
  // The dotted path of the refused key, such as "stations[2].daddr"; empty when the refusal
  // concerns the job as a whole, which the catch sites word without a key prefix.
  String strKey;
  String strWhy;
};

// Never returns, so the readers need no return value after it; each caller sits, directly or
// through ReadStation, inside a try that catches TJobError.
[[noreturn]] void vRefuse(const String& key, const String& why) { throw TJobError{key, why}; }

// strJoin("stations[0]", "name") gives "stations[0].name", and strJoin("", "firmware") gives
// "firmware", so top-level keys carry no leading dot.
String strJoin(const String& parent, const String& key) { return parent.empty() ? key : parent + "." + key; }

/// Refuses any key of `object` not in `known`.
void vCheckKeys(const Json& object, const String& where, std::initializer_list<const char*> known) {
  // A plain scan of `known` for each key; the first unknown key is refused with its full path, so
  // a misspelt key is never silently ignored.
  for (const auto& item : object.items()) {
    bool found = false;
    for (const char* k : known) found |= item.key() == k;
    if (!found) vRefuse(strJoin(where, item.key()), "unknown key");
  }
}

// Returns `json` unchanged so the check can be used inside an expression, as for skip_if.
const Json& ObjectAt(const Json& json, const String& key) {
  if (!json.is_object()) vRefuse(key, "is no object ({...})");
  return json;
}

String strString(const Json& json, const String& key) {
  if (!json.is_string()) vRefuse(key, "is no text");
  return json.get<String>();
}

bool bBool(const Json& json, const String& key) {
  if (!json.is_boolean()) vRefuse(key, "is not true or false");
  return json.get<bool>();
}

/// A whole number as JSON gives it, or as text the tools take ("$1C", "0x1c").
long long llNumber(const Json& json, const String& key, String& typed) {
  // `typed` keeps the number as the user wrote it, so messages quote "0x1c" rather than 28. A JSON
  // number with a fraction, such as 5.0, is not an integer and is refused.
  if (json.is_number_integer()) {
    typed = json.dump();
    return json.get<long long>();
  }
  long long value = 0;
  if (json.is_string() && TryStrToTypedInt(json.get<String>(), value)) {
    typed = json.get<String>();
    return value;
  }
  vRefuse(key, json.dump() + " is no whole number");
}

// The value is checked against [low, high] before the cast, so the cast is exact as long as `high`
// fits in Uint32.
Uint32 u32Range(const Json& json, const String& key, long long low, long long high, const String& what) {
  String typed;
  const long long value = llNumber(json, key, typed);
  if (value < low || value > high) vRefuse(key, typed + " is out of range: " + what);
  return static_cast<Uint32>(value);
}

/// A target field `name` of `parent` checked against what the frame carries, worded as the
/// tools word it ("daddr=5000 is out of range: ...") after the place it is in.
Uint32 u32TargetField(const Json& parent, const String& where, const char* name, TdNmsTargetField field,
                      String* typedOut = nullptr) {
  String typed;
  // The value is parsed here only to obtain `typed` and to refuse non-numbers. bCheckTyped reads
  // the typed text again and gives the value; its reason already names the field, so the refusal
  // is placed at the parent.
  llNumber(parent[name], strJoin(where, name), typed);
  Uint32 value = 0;
  String reason;
  if (!TdNmsTarget::bCheckTyped(field, name, typed, value, reason)) vRefuse(where, reason);
  if (typedOut) *typedOut = typed;
  return value;
}

String strResolve(const String& folder, const String& file) {
  // An empty name stays empty. A relative name is joined to the job folder and normalised: folder
  // "/jobs/a" and "../fw/x.bin" give "/jobs/fw/x.bin".
  if (file.empty()) return file;
  const fs::path path(file);
  return path.is_absolute() ? file : (fs::path(folder) / path).lexically_normal().string();
}

/// A file the job reads: it must be there and be a file.
String strNeedFile(const Json& json, const String& key, const String& folder) {
  const String file = strString(json, key);
  if (file.empty()) vRefuse(key, "is empty");
  String path = strResolve(folder, file);
  std::error_code error;
  // With an error_code, exists gives false when the status cannot be read, so that case is
  // reported as not found. Messages quote the file as typed, while the resolved path is returned.
  if (!fs::exists(path, error)) vRefuse(key, "'" + file + "' not found");
  if (!fs::is_regular_file(path, error)) vRefuse(key, "'" + file + "' is no file");
  // Opening the file proves it can be read now; the stream closes when the function returns.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) vRefuse(key, "'" + file + "' cannot be read");
  return path;
}

Uint32 u32BaudRate(const Json& json, const String& key) {
  String typed;
  const long long value = llNumber(json, key, typed);
  String reason;
  // The range test comes before the cast, so bCheckBaudRate never sees a truncated value. Its
  // reason is appended only when it gives one.
  if (value <= 0 || value > 0xFFFFFFFFLL || !bCheckBaudRate(static_cast<Uint32>(value), reason))
    vRefuse(key, typed + " is no rate the port takes" + (reason.empty() ? String() : ": " + reason));
  return static_cast<Uint32>(value);
}

TdFleetStation ReadStation(const Json& json, const String& where, const TdNmsTarget& defaults) {
  ObjectAt(json, where);
  // Only these keys are allowed. timeout, retries and saddr override the job defaults copied into
  // tdTarget just below.
  vCheckKeys(json, where, {"name", "port", "baudrate", "daddr", "subunit", "saddr", "timeout", "retries"});
  TdFleetStation station;
  // Kept so that duplicate refusals can point to both entries.
  station.strListedAt = where;
  station.tdTarget = defaults;
  for (const char* required : {"name", "port", "daddr"})
    if (!json.contains(required)) vRefuse(strJoin(where, required), "is missing");
  station.strName = strString(json["name"], strJoin(where, "name"));
  if (station.strName.empty()) vRefuse(strJoin(where, "name"), "is empty");
  station.strPort = strString(json["port"], strJoin(where, "port"));
  String key;
  String reason;
  // The key itself is not kept here; strStationIdentity computes it again from the same port.
  if (!bGetFleetLineKey(station.strPort, key, reason)) vRefuse(strJoin(where, "port"), reason);
  if (json.contains("baudrate")) station.u32BaudRate = u32BaudRate(json["baudrate"], strJoin(where, "baudrate"));
  TdNmsTarget& t = station.tdTarget;
  // The sub-unit is read before daddr because bCheckDestination judges the address together with
  // the sub-unit.
  if (json.contains("subunit"))
    t.u8SubUnit = static_cast<Uint8>(u32TargetField(json, where, "subunit", TdNmsTargetField::tfSUB_UNIT));
  String typed;
  const Uint32 daddr = u32TargetField(json, where, "daddr", TdNmsTargetField::tfDESTINATION_ADDRESS, &typed);
  if (!TdNmsTarget::bCheckDestination("daddr", typed, daddr, t.u8SubUnit, reason)) vRefuse(where, reason);
  t.u16DestinationAddress = static_cast<Uint16>(daddr);
  if (json.contains("saddr"))
    t.u16SourceAddress = static_cast<Uint16>(u32TargetField(json, where, "saddr", TdNmsTargetField::tfSOURCE_ADDRESS));
  if (json.contains("timeout"))
    t.u8TimeOut = static_cast<Uint8>(u32TargetField(json, where, "timeout", TdNmsTargetField::tfTIME_OUT));
  if (json.contains("retries")) t.u32Retries = u32TargetField(json, where, "retries", TdNmsTargetField::tfRETRIES);
  return station;
}

TdFleetFirmware ReadFirmware(const Json& json, const String& folder) {
  ObjectAt(json, "firmware");
  vCheckKeys(json, "firmware", {"file", "remote_name", "block_size", "skip_if"});
  TdFleetFirmware firmware;
  if (!json.contains("file")) vRefuse("firmware.file", "is missing");
  firmware.strFile = strNeedFile(json["file"], "firmware.file", folder);
  // A null remote_name counts as absent.
  if (json.contains("remote_name") && !json["remote_name"].is_null())
    firmware.strRemoteName = strString(json["remote_name"], "firmware.remote_name");
  if (json.contains("block_size"))
    firmware.u16BlockSize =
        static_cast<Uint16>(u32TargetField(json, "firmware", "block_size", TdNmsTargetField::tfBLOCK_SIZE));
  // Definitions may be left out here; bParseFleetJob then lends the values' definitions, or
  // refuses the job.
  if (json.contains("skip_if")) {
    const Json& skip = ObjectAt(json["skip_if"], "firmware.skip_if");
    vCheckKeys(skip, "firmware.skip_if", {"id", "equals", "definitions"});
    TdFleetSkipIf skipIf;
    for (const char* required : {"id", "equals"})
      if (!skip.contains(required)) vRefuse(String("firmware.skip_if.") + required, "is missing");
    skipIf.strNmsId = strString(skip["id"], "firmware.skip_if.id");
    skipIf.strEquals = strString(skip["equals"], "firmware.skip_if.equals");
    if (skip.contains("definitions"))
      skipIf.strDefinitions = strNeedFile(skip["definitions"], "firmware.skip_if.definitions", folder);
    // Assigned only after the whole skip_if object has been read, so a refusal leaves it unset.
    firmware.SkipIf = skipIf;
  }
  return firmware;
}

TdFleetValues ReadValues(const Json& json, const String& folder) {
  ObjectAt(json, "values");
  vCheckKeys(json, "values", {"definitions", "file", "changed_only", "backup_dir"});
  TdFleetValues values;
  for (const char* required : {"definitions", "file"})
    if (!json.contains(required)) vRefuse(String("values.") + required, "is missing");
  values.strDefinitions = strNeedFile(json["definitions"], "values.definitions", folder);
  values.strFile = strNeedFile(json["file"], "values.file", folder);
  if (json.contains("changed_only")) values.bChangedOnly = bBool(json["changed_only"], "values.changed_only");
  if (json.contains("backup_dir")) {
    values.strBackupDir = strResolve(folder, strString(json["backup_dir"], "values.backup_dir"));
    std::error_code error;
    // The backup folder need not exist yet. It is refused only when something that is not a folder
    // is there.
    if (fs::exists(values.strBackupDir, error) && !fs::is_directory(values.strBackupDir, error))
      vRefuse("values.backup_dir", "'" + values.strBackupDir + "' is no folder");
  }
  return values;
}

/// "<line>, column <n>" of byte `at` of `text`.
String strWhere(const String& text, std::size_t at) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

/// The station's identity on its line: two entries with the same are the same modem.
String strStationIdentity(const TdFleetStation& station) {
  String key;
  String reason;
  // The result is ignored: ReadStation already refused ports without a key.
  bGetFleetLineKey(station.strPort, key, reason);
  const TdNmsTarget& t = station.tdTarget;
  // Only the bits that kMaxDestinationAddress covers take part, so addresses differing above them
  // count as the same modem.
  const Uint32 address = t.u16DestinationAddress & TdNmsTarget::kMaxDestinationAddress;
  return key + "|" + std::to_string(address) + "|" + std::to_string(t.u8SubUnit);
}

void vCheckDuplicates(const std::vector<TdFleetStation>& stations) {
  std::map<String, const TdFleetStation*> byIdentity;
  std::map<String, const TdFleetStation*> byName;
  for (const TdFleetStation& station : stations) {
    // The maps keep the first entry, so the refusal names the later one and points back to the
    // earlier. Identity is tested before the name, so an entry clashing on both reports the modem.
    const auto [at, added] = byIdentity.emplace(strStationIdentity(station), &station);
    if (!added)
      vRefuse(station.strListedAt, "'" + station.strName + "' is listed twice: the same modem as " +
                                       at->second->strListedAt + " ('" + at->second->strName + "', " + station.strPort +
                                       ", address " + std::to_string(station.tdTarget.u16DestinationAddress) +
                                       ", sub-unit " + std::to_string(station.tdTarget.u8SubUnit) + ")");
    const auto [named, fresh] = byName.emplace(station.strName, &station);
    if (!fresh)
      vRefuse(station.strListedAt,
              "the name '" + station.strName + "' is used twice (also " + named->second->strListedAt + ")");
  }
}

String Trim(const String& text) {
  // Only spaces and tabs are trimmed; an all-blank text gives "".
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == String::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Quotes switch quoted mode on and off, and inside quotes a doubled quote gives one quote, so `a,
// "b,""c"" " ,d` splits into a, b,"c" and d. Trimming after unquoting also strips blanks that were
// inside the quotes. n commas outside quotes always give n+1 fields, and an empty line gives one
// empty field.
std::vector<String> SplitCsvLine(const String& line) {
  std::vector<String> fields;
  String field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(Trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(Trim(field));
  return fields;
}

}  // namespace

String strFleetDigest(const String& bytes) {
  // 64-bit FNV-1a over the bytes, written as 16 lower-case hex digits; equal texts give equal
  // digests.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool bReadFleetStationsCsv(const String& path, std::vector<TdFleetStation>& stations, String& error) {
  String bytes;
  try {
    // False means the file is over the limit; a file that cannot be read throws, and that is
    // reported below.
    if (!bReadFileBytesUpTo(path, kMaxJobBytes, bytes)) {
      error = path + ": larger than " + std::to_string(kMaxJobBytes >> 20) + " MiB";
      return false;
    }
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  const String name = fs::path(path).filename().string();
  std::istringstream in(bytes);
  String line;
  std::size_t number = 0;
  std::vector<String> columns;
  while (std::getline(in, line)) {
    // Every line is counted, blank and comment lines too, so messages give the file's own line
    // number.
    ++number;
    // Takes files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with '#' are skipped anywhere, before the header too.
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    const std::vector<String> fields = SplitCsvLine(line);
    const String where = name + " line " + std::to_string(number);
    // The first line kept is the header. Its names are lower-cased and must include name, port and
    // daddr, with nothing outside the five allowed; saddr, timeout and retries come from the job
    // defaults later.
    if (columns.empty()) {
      for (String f : fields) {
        std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
        columns.push_back(f);
      }
      for (const char* required : {"name", "port", "daddr"})
        if (std::find(columns.begin(), columns.end(), required) == columns.end()) {
          error = where + ": the header names no column '" + required + "'";
          return false;
        }
      for (const String& c : columns)
        if (c != "name" && c != "port" && c != "baudrate" && c != "daddr" && c != "subunit") {
          error = where + ": unknown column '" + c + "'";
          return false;
        }
      continue;
    }
    if (fields.size() != columns.size()) {
      error =
          where + ": " + std::to_string(fields.size()) + " fields, the header names " + std::to_string(columns.size());
      return false;
    }
    Json object = Json::object();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // An empty optional field is left out, so the station keeps its default. An empty name, port
      // or daddr is kept, so ReadStation refuses it. Every value goes in as text, so llNumber also
      // takes "$1C" or "0x1c" here.
      if (fields[i].empty() && columns[i] != "name" && columns[i] != "port" && columns[i] != "daddr") continue;
      object[columns[i]] = fields[i];
    }
    try {
      stations.push_back(ReadStation(object, where, TdNmsTarget()));
    } catch (const TJobError& e) {
      // A key inside the line reads as its column.
      const String column = e.strKey.size() > where.size() ? e.strKey.substr(where.size() + 1) : String();
      error = where + ": " + (column.empty() ? String() : column + ": ") + e.strWhy;
      return false;
    }
    // Checked after each row, so an oversized list stops at the first row beyond the limit.
    if (stations.size() > kMaxFleetStations) {
      error = where + ": more than " + std::to_string(kMaxFleetStations) + " stations";
      return false;
    }
  }
  return true;
}

bool bReadFleetStationsDrawing(const String& path, std::vector<TdFleetStation>& stations, String& error) {
  const String name = fs::path(path).filename().string();
  TNetworkDrawing drawing;
  TdDrawingError why;
  if (!drawing.bLoadFromFile(path, why)) {
    error = name + ": " + why.strMessage();
    return false;
  }
  // Which local modem carries each station: the one its links lead to, whichever way they
  // point (an arrow shows the radio path, and requests travel both ways along it).
  std::map<std::uint32_t, std::vector<std::uint32_t>> neighbours;
  for (const TdLink& link : drawing.links()) {
    neighbours[link.u32From].push_back(link.u32To);
    neighbours[link.u32To].push_back(link.u32From);
  }
  // A breadth-first search from each station that is not a host. It stops at each local modem with
  // a port and does not expand it. A local modem with a port starts the queue itself, so it is its
  // own carrier.
  for (const TdStation& station : drawing.stations()) {
    if (station.kind == TdStationKind::skHOST) continue;
    const String where = name + " station " + std::to_string(station.u32Id);
    std::vector<const TdStation*> carriers;
    std::set<std::uint32_t> seen{station.u32Id};
    std::vector<std::uint32_t> queue{station.u32Id};
    for (std::size_t at = 0; at < queue.size(); ++at) {
      const TdStation* here = drawing.pFindStation(queue[at]);
      // A link to an id the drawing has no station for is skipped.
      if (!here) continue;
      if (here->kind == TdStationKind::skLOCAL_MODEM && !here->strPort.empty()) {
        carriers.push_back(here);
        continue;  // a local modem's line ends the path: what lies beyond is its own
      }
      for (const std::uint32_t next : neighbours[queue[at]])
        if (seen.insert(next).second) queue.push_back(next);
    }
    if (carriers.empty()) {
      error = where + " ('" + station.strLabel + "'): no local modem with a port reaches it";
      return false;
    }
    // Only the first two carriers found are named.
    if (carriers.size() > 1) {
      error = where + " ('" + station.strLabel + "'): reached by more than one local modem ('" + carriers[0]->strLabel +
              "', '" + carriers[1]->strLabel + "'): the job cannot tell which line to use";
      return false;
    }
    // An unlabelled station is named "Station <id>". The carrier's port and rate go through
    // ReadStation's checks like any typed value.
    Json object = {{"name", station.strLabel.empty() ? "Station " + std::to_string(station.u32Id) : station.strLabel},
                   {"port", carriers[0]->strPort},
                   {"baudrate", carriers[0]->u32BaudRate},
                   {"daddr", station.u16Address},
                   {"subunit", station.u8SubUnit}};
    try {
      stations.push_back(ReadStation(object, where, TdNmsTarget()));
    } catch (const TJobError& e) {
      // The key already begins with `where`, as in "net.xml station 7.daddr".
      error = e.strKey + ": " + e.strWhy;
      return false;
    }
  }
  return true;
}

bool bParseFleetJob(const String& text, const String& path, TdFleetJob& job, String& error) {
  // Reset first, so nothing of an earlier job remains; on failure the job holds what was read
  // before the refusal.
  job = TdFleetJob();
  job.strPath = path;
  // The job's folder as an absolute path: the files it names are reported and opened from
  // there whatever the current folder of whoever reads the report.
  std::error_code ec;
  // On failure to make the path absolute, or an empty parent, the folder falls back to ".".
  job.strFolder = fs::absolute(fs::path(path), ec).parent_path().lexically_normal().string();
  if (ec || job.strFolder.empty()) job.strFolder = ".";
  // Taken from the exact text before parsing, so any byte change, whitespace included, changes it.
  job.strDigest = strFleetDigest(text);
  const String name = fs::path(path).filename().string();
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    String what = e.what();
    // The library's text begins with its own reference ("[json.exception.parse_error.101] parse
    // error at line 1, column 2: "); the position is given as the file's line.
    const std::size_t colon = what.rfind(": ");
    // e.byte is taken to count from 1, so e.byte - 1 is the index strWhere needs, and 0 stays 0.
    // Only the text after the last ": " is kept.
    error = name + ": " + strWhere(text, e.byte == 0 ? 0 : e.byte - 1) +
            ": not JSON: " + (colon == String::npos ? what : what.substr(colon + 2));
    return false;
  }
  try {
    if (!root.is_object()) vRefuse("", "the job is no JSON object ({...})");
    vCheckKeys(root, "",
               {"firmware", "values", "stations", "stations_from", "waves", "max_failed_percent", "max_lines",
                "retries", "timeout", "saddr"});
    if (root.contains("firmware")) job.Firmware = ReadFirmware(root["firmware"], job.strFolder);
    if (root.contains("values")) job.Values = ReadValues(root["values"], job.strFolder);
    if (!job.Firmware && !job.Values) vRefuse("", "the job names neither a firmware nor values to write");
    // Runs after both sections are read, because skip_if without definitions borrows those of the
    // values.
    if (job.Firmware && job.Firmware->SkipIf && job.Firmware->SkipIf->strDefinitions.empty()) {
      if (!job.Values)
        vRefuse("firmware.skip_if", "needs definitions to read " + job.Firmware->SkipIf->strNmsId +
                                        " by: skip_if.definitions, or the values' definitions");
      job.Firmware->SkipIf->strDefinitions = job.Values->strDefinitions;
    }
    // Built before any station is read: inline stations receive these through ReadStation, and
    // listed ones get them copied below, because their readers start from TdNmsTarget().
    TdNmsTarget defaults;
    if (root.contains("timeout"))
      defaults.u8TimeOut = static_cast<Uint8>(u32TargetField(root, "", "timeout", TdNmsTargetField::tfTIME_OUT));
    if (root.contains("retries"))
      defaults.u32Retries = u32TargetField(root, "", "retries", TdNmsTargetField::tfRETRIES);
    if (root.contains("saddr"))
      defaults.u16SourceAddress =
          static_cast<Uint16>(u32TargetField(root, "", "saddr", TdNmsTargetField::tfSOURCE_ADDRESS));
    if (root.contains("waves")) {
      // An empty list is refused too; each size must be 1 to kMaxFleetStations.
      if (!root["waves"].is_array() || root["waves"].empty()) vRefuse("waves", "is no list of wave sizes ([1, 5, 50])");
      std::size_t i = 0;
      for (const Json& size : root["waves"])
        job.Waves.push_back(u32Range(size, "waves[" + std::to_string(i++) + "]", 1, kMaxFleetStations,
                                     "a wave is 1 to " + std::to_string(kMaxFleetStations) + " stations"));
    }
    if (root.contains("max_failed_percent")) {
      const Json& p = root["max_failed_percent"];
      // Any JSON number is taken, fractions included, such as 2.5.
      if (!p.is_number() || p.get<double>() < 0 || p.get<double>() > 100)
        vRefuse("max_failed_percent", p.dump() + " is out of range: a share is 0 to 100 (percent)");
      job.dMaxFailedPercent = p.get<double>();
    }
    if (root.contains("max_lines"))
      job.u32MaxLines = u32Range(root["max_lines"], "max_lines", 1, 256, "1 to 256 lines side by side");
    if (root.contains("stations")) {
      if (!root["stations"].is_array()) vRefuse("stations", "is no list of stations ([{...}])");
      std::size_t i = 0;
      for (const Json& station : root["stations"])
        job.Stations.push_back(ReadStation(station, "stations[" + std::to_string(i++) + "]", defaults));
    }
    if (root.contains("stations_from")) {
      const String file = strNeedFile(root["stations_from"], "stations_from", job.strFolder);
      std::vector<TdFleetStation> listed;
      String why;
      const String ext = fs::path(file).extension().string();
      // Only all-lower or all-upper extensions are recognised; ".Csv" is refused.
      if (ext == ".csv" || ext == ".CSV") {
        if (!bReadFleetStationsCsv(file, listed, why)) vRefuse("stations_from", why);
      } else if (ext == ".xml" || ext == ".XML") {
        if (!bReadFleetStationsDrawing(file, listed, why)) vRefuse("stations_from", why);
      } else {
        vRefuse("stations_from", "'" + file + "' is no station list (a .csv file, or a drawing of the studio, .xml)");
      }
      for (TdFleetStation& station : listed) {
        TdNmsTarget& t = station.tdTarget;
        // Only timeout, retries and saddr come from the job; the address and sub-unit stay as
        // listed.
        t.u8TimeOut = defaults.u8TimeOut;
        t.u32Retries = defaults.u32Retries;
        t.u16SourceAddress = defaults.u16SourceAddress;
        job.Stations.push_back(std::move(station));
      }
    }
    // The count and the duplicate check cover inline and listed stations together.
    if (job.Stations.empty()) vRefuse("", "the job names no station (stations, stations_from)");
    if (job.Stations.size() > kMaxFleetStations)
      vRefuse("stations", "more than " + std::to_string(kMaxFleetStations) + " stations");
    vCheckDuplicates(job.Stations);
  } catch (const TJobError& e) {
    error = name + ": " + (e.strKey.empty() ? String() : e.strKey + ": ") + e.strWhy;
    return false;
  }
  return true;
}

bool bLoadFleetJob(const String& path, TdFleetJob& job, String& error) {
  String text;
  try {
    if (!bReadFileBytesUpTo(path, kMaxJobBytes, text)) {
      // Over the limit is refused without parsing; a read failure throws and is reported below.
      error = path + ": larger than " + std::to_string(kMaxJobBytes >> 20) + " MiB: no job";
      return false;
    }
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  return bParseFleetJob(text, path, job, error);
}
