#pragma once
// Which stations share a line, and the order a job runs them in. Stations whose ports
// resolve to the same device share one line and run one after another (a /dev/serial/by-id
// link and the /dev/ttyUSB name it points to; one host:port however its host is written),
// lines run side by side. A remote station runs before the local modem that carries it: a
// local modem restarting after its firmware would cut its remote stations off, and a
// firmware that fails on the first remote has then not reached the local modem.
#include <cstddef>
#include <vector>

#include "base/VelorTypes.h"
#include "fleet/FleetJob.h"

/// The identity of the line `port` names: "dev:<the device's real path>" (a COM number
/// resolved as the tools resolve it, a link followed to its device), or
/// "net:<host in lower case>:<port>" for a device server. False with `reason` for a port no
/// tool would open.
bool bGetFleetLineKey(const String& port, String& key, String& reason);

/// Whether the station is a local modem (address 0: the modem on the line itself).
bool bIsLocalModem(const TdFleetStation& station);

/// The order stations are taken in: the job's order, remote stations before local modems.
std::vector<std::size_t> FleetRunOrder(const std::vector<TdFleetStation>& stations);

/// `order` cut into waves: the sizes of `waves` first, then waves of the last size; one
/// wave of everything when `waves` is empty. A size 0 counts as 1.
std::vector<std::vector<std::size_t>> SplitIntoWaves(const std::vector<std::size_t>& order,
                                                     const std::vector<Uint32>& waves);
