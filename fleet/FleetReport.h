#pragma once
// The report of a fleet run as JSON, to hand to whoever asked for the rollout: the job, and
// for every station its target, each action with its outcome, and its start and end.
#include <vector>

#include "base/VelorTypes.h"
#include "fleet/FleetJob.h"
#include "fleet/FleetOutcome.h"

/// The report's text (indented JSON). `check`: the run only compared.
String strFleetReportJson(const TdFleetJob& job, const std::vector<TdStationOutcome>& outcomes,
                          const std::vector<String>& notes, bool check, int exitCode);

/// Writes the report to `file`, replacing it only once the new one is whole; false with
/// `error` when it cannot.
bool bWriteFleetReport(const String& file, const String& text, String& error);
