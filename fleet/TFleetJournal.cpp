/*
 * Keeps a per-station record of a fleet run in an append-only file of JSON lines, and reads it
 * back on the next run. bOpen reads any existing file and keeps it when its first valid line
 * carries the job's digest; otherwise it renames the file to .old. It then opens the path for
 * appending and, for a new journal, writes and syncs the head line. bGetState answers from the map
 * filled by reading, and bRecord appends and syncs one line, then updates that map. bOpen must
 * come first, since the other two use its descriptor and map.
 */
#include "fleet/TFleetJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "base/VelorBase.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

/// A journal larger than this is no journal of ours (a job of 100 000 stations writes a few
/// MiB).
constexpr std::size_t kMaxJournalBytes = std::size_t{256} << 20;

// Only the four final outcomes are accepted; a line with any other outcome text is ignored while
// reading.
bool bStateFromName(const String& name, TdJournalState& state) {
  for (const TdJournalState s :
       {TdJournalState::jsDONE, TdJournalState::jsSKIPPED, TdJournalState::jsFAILED, TdJournalState::jsINTERRUPTED})
    if (name == pszJournalStateName(s)) {
      state = s;
      return true;
    }
  return false;
}

// Loops over partial writes and retries a write interrupted by a signal; a zero-byte write counts
// as failure, so the loop cannot spin.
bool bWriteAll(int fd, const String& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const char* pszJournalStateName(TdJournalState state) {
  switch (state) {
    case TdJournalState::jsDONE:
      return "done";
    case TdJournalState::jsSKIPPED:
      return "skipped";
    case TdJournalState::jsFAILED:
      return "failed";
    case TdJournalState::jsINTERRUPTED:
      return "interrupted";
  }
  return "failed";
}

String TFleetJournal::strPathFor(const String& jobPath) { return jobPath + ".journal"; }

bool TFleetJournal::bOpen(const String& path, const String& digest, bool restart, String& note, String& error) {
  _path = path;
  _states.clear();
  note.clear();
  std::error_code ec;
  bool begin = true;
  if (fs::exists(path, ec)) {
    String text;
    try {
      // When the read reports false, the text is emptied, so no head line is found and the journal
      // is set aside as another job's.
      if (!bReadFileBytesUpTo(path, kMaxJournalBytes, text)) text.clear();
    } catch (const std::exception& e) {
      error = "the journal " + path + " cannot be read: " + e.what();
      return false;
    }
    std::istringstream in(text);
    String line;
    bool ours = false;
    bool first = true;
    while (std::getline(in, line)) {
      const Json entry = Json::parse(line, nullptr, false);
      // A line cut short by a crash is the only damage an appended file can show: it is
      // passed over, and its station is run again.
      if (entry.is_discarded() || !entry.is_object()) continue;
      // The first line that parses as an object decides ownership; if its digest differs, reading
      // stops and nothing is kept.
      if (first) {
        first = false;
        ours = entry.contains("job") && entry["job"].is_string() && entry["job"].get<String>() == digest;
        if (!ours) break;
        continue;
      }
      TdJournalState state;
      // A later line for the same station overwrites the earlier one in the map, so the last line
      // counts.
      if (entry.contains("station") && entry["station"].is_string() && entry.contains("outcome") &&
          entry["outcome"].is_string() && bStateFromName(entry["outcome"].get<String>(), state))
        _states[entry["station"].get<String>()] = state;
    }
    if (restart) {
      note = "--restart: the journal " + path + " is set aside as " + path + ".old and a new one begun";
    } else if (!ours) {
      note = "The job has changed since its journal was written: the journal " + path + " is set aside as " + path +
             ".old and a new one begun";
    } else {
      begin = false;
    }
    if (begin) {
      _states.clear();
      fs::rename(path, path + ".old", ec);
      if (ec) {
        error = "the journal " + path + " cannot be set aside: " + ec.message();
        return false;
      }
    }
  }
  // O_APPEND puts each new line after the existing ones when a journal is continued; a new journal
  // starts empty because the old file was renamed away.
  _fd.vReset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!_fd.bValid()) {
    error = "the journal " + path + " cannot be written: " + strErrnoText(errno);
    return false;
  }
  if (begin) {
    const Json head = {{"job", digest}};
    if (!bWriteAll(_fd.iGet(), head.dump() + "\n") || ::fsync(_fd.iGet()) != 0) {
      error = "the journal " + path + " cannot be written: " + strErrnoText(errno);
      return false;
    }
  }
  return true;
}

bool TFleetJournal::bGetState(const String& station, TdJournalState& state) const {
  const auto it = _states.find(station);
  if (it == _states.end()) return false;
  state = it->second;
  return true;
}

bool TFleetJournal::bRecord(const String& station, TdJournalState state, const String& reason, String& error) {
  Json entry = {{"station", station}, {"outcome", pszJournalStateName(state)}};
  if (!reason.empty()) entry["reason"] = reason;
  // Names and reasons may hold any byte a device or a file gave; the journal stays one
  // valid line each.
  const String line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  if (!bWriteAll(_fd.iGet(), line) || ::fsync(_fd.iGet()) != 0) {
    error = "the journal " + _path + " cannot be written: " + strErrnoText(errno);
    return false;
  }
  // The map is updated only once the line is synced, so bGetState reports nothing that bRecord
  // failed to put on the disk.
  _states[station] = state;
  return true;
}
