#pragma once
// The journal of a fleet run: a file beside the job, one JSON line per station outcome,
// appended and synced the moment the outcome is known, so that a run stopped anywhere (Ctrl-C,
// a crash, the laptop's battery) leaves a true record. It belongs to exactly one job: its
// first line carries the digest of the job file, and a journal of another digest (the job
// was edited) is set aside and a new one begun.
#include <map>
#include <vector>

#include "base/TFileDescriptor.h"
#include "base/VelorTypes.h"

/// What the journal says of a station; the last line for a station counts.
enum class TdJournalState { jsDONE, jsSKIPPED, jsFAILED, jsINTERRUPTED };

const char* pszJournalStateName(TdJournalState state);

class TFleetJournal {
public:
  /// The journal's path for the job file `jobPath`: "<jobPath>.journal".
  static String strPathFor(const String& jobPath);

  /// Opens the journal at `path` for the job of `digest`. With `restart`, or when the
  /// journal belongs to another digest, the old one is renamed to "<path>.old" and a new one
  /// begun; `note` then says why (empty when an existing journal is continued or none
  /// existed). False with `error` when the file cannot be read or written.
  bool bOpen(const String& path, const String& digest, bool restart, String& note, String& error);

  /// The state the journal holds for `station`; false when it names none.
  bool bGetState(const String& station, TdJournalState& state) const;

  /// Appends a line for `station` and syncs it to the disk. False with `error` when it
  /// cannot (the run should stop: it could not resume truthfully).
  bool bRecord(const String& station, TdJournalState state, const String& reason, String& error);

  const String& strGetPath() const { return _path; }

private:
  String _path;
  TFileDescriptor _fd;
  std::map<String, TdJournalState> _states;
};
