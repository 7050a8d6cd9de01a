#pragma once
// One station of a fleet job, run to its end on the calling thread (a line's thread): the
// backup of its values, the firmware (unless skip_if finds it there already), the wait until
// it answers again, the profile's values written and read back. Each step that fails ends
// the station with the step named and why; nothing is written after a refused backup.
#include <functional>

#include "fleet/FleetJob.h"
#include "fleet/FleetOutcome.h"
#include "fleet/TFleetCancel.h"

/// Runs one station. An interface so that the run's planning (lines, waves, journal) can be
/// tested without devices.
class IFleetStationRunner {
public:
  using TProgress = std::function<void(const TdStationProgress&)>;
  virtual ~IFleetStationRunner() = default;
  /// `check`: read and compare only, write nothing. `logDir`: the station's own log folder
  /// (created by the runner). `cancel`: the line's stop.
  virtual TdStationOutcome tdRun(const TdFleetJob& job, const TdFleetStation& station, bool check, const String& logDir,
                                 TFleetCancel& cancel, const TProgress& progress) = 0;
};

/// The runner over a real line: a session opened on the station's port for its run.
class TFleetStationRunner : public IFleetStationRunner {
public:
  /// How long a station may take to answer again after its firmware (a modem restarting).
  static constexpr int kRestartWaitSeconds = 120;

  TdStationOutcome tdRun(const TdFleetJob& job, const TdFleetStation& station, bool check, const String& logDir,
                         TFleetCancel& cancel, const TProgress& progress) override;
};

/// The file name a station's backup is kept under in the backup folder ("<name>.xml", the
/// name's characters that a file name cannot hold replaced by "_"); also its log folder's
/// name.
String strFleetStationFileName(const String& station);
