#pragma once
// The values page's work on the line thread: the device's values read, changed values
// written and read back, a backup, and a restore planned and then written, all through the
// value backup the values tool uses, so the window and the tool promise the same. Each call
// runs to its end on the calling thread (the line thread); Cancel comes from any thread.
// Plain C++: the link turns the results into queued signals.
#include <atomic>
#include <functional>
#include <vector>

#include "base/TValueString.h"
#include "base/VelorTypes.h"
#include "nms/facade/TNmsValueBackup.h"
#include "nms/packets/NmsTarget.h"
#include "nms/session/PortReasons.h"

class TNmsSession;
class TVelorNms;

/// One value as the device holds it, for the window's table.
struct TdDeviceValue {
  String strNmsId;
  String strDescription;
  bool bReadable = true;
  bool bWritable = true;
  /// The device's value was read; bItemsKnown: so were the elements of an array.
  bool bRead = false;
  TValueString vstrBytes;
  bool bItemsKnown = false;
  std::vector<TValueString> Items;
};

/// A value changed in the window: its new bytes, and for an array every element.
struct TdValueChange {
  String strNmsId;
  TValueString vstrBytes;
  bool bArray = false;
  std::vector<TValueString> Items;
};

/// What became of a value written from the window.
struct TdValueWriteOutcome {
  String strNmsId;
  bool bWritten = false;
  /// Why not: the device's refusal, or that it did not answer or was not reached.
  String strReason;
};

/// The end of any task of the page. Values holds what the device was read to hold (all of
/// them after a read, the written ones after a write).
struct TdValueTaskResult {
  enum class TdKind { tkREAD, tkWRITE, tkBACKUP, tkRESTORE_PLAN, tkRESTORE } tdKind = TdKind::tkREAD;
  /// The task could not start (definitions, no port) or a file failed: the line to show.
  String strError;
  /// The task was cancelled: what it read is not shown as the device's.
  bool bCancelled = false;
  /// The device did not answer; bHint: with what the tools hint at (the window words it).
  bool bNoAnswer = false;
  bool bHint = false;
  TdNoAnswer tdNoAnswer;
  /// The requests the device refused, one line each with its words ("The device refused
  /// Channel (2.1) with error code 4: Invalid value"): an answer, not silence.
  std::vector<String> Refusals;
  std::vector<TdDeviceValue> Values;
  /// Read and backup: what the read found (bWhole(), missing values).
  TdValueReadReport Read;
  /// Backup: the file was written; or, from a read that was not whole, what was read went
  /// to strPartialFile beside it.
  bool bSaved = false;
  String strFile;
  String strPartialFile;
  /// Write and restore: what became of each value written.
  std::vector<TdValueWriteOutcome> Written;
  std::vector<String> IncompleteArrays;
  /// Restore: the loaded file and the plan (before), then what was done (after).
  TdValueLoadReport Load;
  TdValueRestoreReport Restore;
};

class TStudioValueTasks {
public:
  using TProgress = std::function<void(const TdValueBackupProgress&)>;

  /// Works through the value tasks of `session` (whose port tells why a device did not
  /// answer); the session must outlive it.
  explicit TStudioValueTasks(TNmsSession& session);

  void vSetOnProgress(TProgress progress);

  /// Loads the NMS ID definition file into the facade unless it holds that file already;
  /// false with the reason otherwise.
  bool bUseDefinitions(const String& file, String& error);

  TdValueTaskResult tdReadAll(const TdNmsTarget& target);
  /// Writes the changes (arrays whole), then reads every written value back.
  TdValueTaskResult tdWriteChanges(const TdNmsTarget& target, const std::vector<TdValueChange>& changes);
  /// Reads every value and writes `file` only when the read is whole; the file stays as it
  /// was otherwise.
  TdValueTaskResult tdBackup(const TdNmsTarget& target, const String& file);
  /// Loads the value file `file` and compares it with the device: the values that differ
  /// are planned to be written (kept for tdRestore).
  TdValueTaskResult tdPlanRestore(const TdNmsTarget& target, const String& file);
  /// Writes what the last plan planned, then reads the device again.
  TdValueTaskResult tdRestore(const TdNmsTarget& target);

  /// From any thread: the first cancel finishes an array under way and starts nothing
  /// more, a second ends the task at once. The facade's exchanges stay cancelled: the owner
  /// opens the line afresh after a cancelled task (bCancelled()).
  void vCancel();
  /// Forgets the cancels of the last task; called before a task begins.
  void vClearCancel();
  /// A cancel came since the task began (an array finished included).
  bool bCancelAsked() const { return _cancel_asked.load(); }
  /// A cancel ended an exchange: the line must be opened afresh.
  bool bCancelled() const;
  /// What the device refused in the last task, one line each.
  std::vector<String> Refusals() const;

private:
  void vBegin(const TdNmsTarget& target);
  std::vector<TdDeviceValue> Snapshot(const std::vector<TdValueName>& not_readable);
  /// Marks `result` as unanswered, with the hint for `target`.
  void vNoAnswer(const TdNmsTarget& target, TdValueTaskResult& result) const;

  TNmsSession& _session;
  TVelorNms& _nms;
  TNmsValueBackup& _backup;
  String _definitions;
  std::atomic<bool> _cancel_asked{false};
  bool _plan_ready = false;
  TdValueTaskResult _plan;
};
