/*
 * Turns a job and its stations' outcomes into one indented JSON document and writes it to a file.
 * strFleetReportJson builds a job section from the job's settings, then one entry per station,
 * pairing job.Stations[i] with outcomes[i] by index. Each entry holds the target, the outcome's
 * name, its actions through ActionJson and its times through strTime. Optional keys are left out
 * rather than written empty. bWriteFleetReport hands the finished text to vReplaceFile and turns
 * any exception into the error string.
 */
#include "fleet/FleetReport.h"

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/FileReplace.h"

using Json = nlohmann::json;

namespace {

// An unset time point (the default of TdStationOutcome) gives an empty string, which callers use
// to leave the key out; any other time is formatted in UTC as year-month-dayThour:minute:secondZ.
String strTime(std::chrono::system_clock::time_point tp) {
  if (tp == std::chrono::system_clock::time_point{}) return "";
  const std::time_t t = std::chrono::system_clock::to_time_t(tp);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

Json ActionJson(const TdFleetAction& a) {
  Json j = {{"action", a.strKind}, {"ok", a.bOk}, {"skipped", a.bSkipped}, {"seconds", a.dSeconds}};
  if (!a.strReason.empty()) j["reason"] = a.strReason;
  // Transfer figures belong only to a firmware action that ran; a skipped one (skip_if matched)
  // has none to report.
  if (a.strKind == "firmware" && !a.bSkipped) {
    j["exit_code"] = a.i32ExitCode;
    j["code"] = a.i32Code;
    j["bytes"] = a.u64Bytes;
    j["blocks_resent"] = a.u32BlocksResent;
  }
  if (a.strKind == "open" && !a.bOk) j["exit_code"] = a.i32ExitCode;
  // The four value counts are always written for a values action, zeros included.
  if (a.strKind == "values")
    j["values"] = {
        {"written", a.u32Written}, {"unchanged", a.u32Unchanged}, {"skipped", a.u32Skipped}, {"failed", a.u32Failed}};
  if (!a.strBackupFile.empty()) j["backup_file"] = a.strBackupFile;
  if (!a.Changes.empty()) j["changes"] = a.Changes;
  return j;
}

}  // namespace

String strFleetReportJson(const TdFleetJob& job, const std::vector<TdStationOutcome>& outcomes,
                          const std::vector<String>& notes, bool check, int exitCode) {
  Json jobJson = {{"file", job.strPath},
                  {"digest", job.strDigest},
                  {"max_failed_percent", job.dMaxFailedPercent},
                  {"max_lines", job.u32MaxLines},
                  {"waves", job.Waves}};
  if (job.Firmware) {
    jobJson["firmware"] = {{"file", job.Firmware->strFile},
                           {"remote_name", job.Firmware->strRemoteName},
                           {"block_size", job.Firmware->u16BlockSize}};
    if (job.Firmware->SkipIf)
      jobJson["firmware"]["skip_if"] = {{"id", job.Firmware->SkipIf->strNmsId},
                                        {"equals", job.Firmware->SkipIf->strEquals}};
  }
  if (job.Values)
    jobJson["values"] = {{"definitions", job.Values->strDefinitions},
                         {"file", job.Values->strFile},
                         {"changed_only", job.Values->bChangedOnly},
                         {"backup_dir", job.Values->strBackupDir}};
  Json stations = Json::array();
  // Stations and outcomes are paired by index; if one vector is shorter, the extra entries of the
  // other are not reported.
  for (std::size_t i = 0; i < job.Stations.size() && i < outcomes.size(); ++i) {
    const TdFleetStation& s = job.Stations[i];
    const TdStationOutcome& o = outcomes[i];
    Json actions = Json::array();
    for (const TdFleetAction& a : o.Actions) actions.push_back(ActionJson(a));
    Json station = {{"name", s.strName},
                    {"target",
                     {{"port", s.strPort},
                      {"baudrate", s.u32BaudRate},
                      {"saddr", s.tdTarget.u16SourceAddress},
                      {"daddr", s.tdTarget.u16DestinationAddress},
                      {"subunit", s.tdTarget.u8SubUnit},
                      {"timeout", s.tdTarget.u8TimeOut},
                      {"retries", s.tdTarget.u32Retries}}},
                    {"outcome", pszStationStateName(o.tdState)},
                    {"actions", actions}};
    if (!o.strReason.empty()) station["reason"] = o.strReason;
    if (!strTime(o.tpStart).empty()) station["start"] = strTime(o.tpStart);
    if (!strTime(o.tpEnd).empty()) station["end"] = strTime(o.tpEnd);
    if (!o.strLogDir.empty()) station["log_dir"] = o.strLogDir;
    if (o.bFromJournal) station["from_journal"] = true;
    stations.push_back(station);
  }
  const Json report = {
      {"job", jobJson}, {"check", check}, {"exit_code", exitCode}, {"notes", notes}, {"stations", stations}};
  // Dumped with indent 2 and the replace handler, so bytes in names or reasons that are not valid
  // UTF-8 become replacement characters instead of throwing.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool bWriteFleetReport(const String& file, const String& text, String& error) {
  try {
    vReplaceFile(file, [&](const String& temp) {
      std::ofstream out(temp, std::ios::binary);
      out << text;
      out.flush();
      // A failed write or flush throws, so the failure reaches the catch below carrying the
      // temporary file's name.
      if (!out) throw std::runtime_error("cannot write " + temp);
    });
  } catch (const std::exception& e) {
    error = "the report " + file + " was not written: " + e.what();
    return false;
  }
  return true;
}
