#include "fleet/FleetLines.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "comm/TPortAddress.h"

bool bGetFleetLineKey(const String& port, String& key, String& reason) {
  TPortAddress address;
  if (!TPortAddress::bParse(port, address, reason)) return false;
  if (address.bIsNetwork()) {
    String host = address.strGetHost();
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    while (!host.empty() && host.back() == '.') host.pop_back();
    // Raw TCP and RFC 2217 to the same host:port are the same serial line behind the server.
    key = "net:" + host + ":" + std::to_string(std::stoul(address.strGetServerPort()));
    return true;
  }
  const std::filesystem::path path = address.strGetDevicePath();
  std::error_code error;
  // A link (by-id, by-path, the tools' port folder) is followed to its device; a device that
  // is not there yet keeps its path as written, made plain.
  std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  if (error) real = path.lexically_normal();
  key = "dev:" + real.string();
  return true;
}

bool bIsLocalModem(const TdFleetStation& station) { return station.tdTarget.u16DestinationAddress == 0; }

std::vector<std::size_t> FleetRunOrder(const std::vector<TdFleetStation>& stations) {
  std::vector<std::size_t> order;
  order.reserve(stations.size());
  for (std::size_t i = 0; i < stations.size(); ++i)
    if (!bIsLocalModem(stations[i])) order.push_back(i);
  for (std::size_t i = 0; i < stations.size(); ++i)
    if (bIsLocalModem(stations[i])) order.push_back(i);
  return order;
}

std::vector<std::vector<std::size_t>> SplitIntoWaves(const std::vector<std::size_t>& order,
                                                     const std::vector<Uint32>& waves) {
  std::vector<std::vector<std::size_t>> result;
  std::size_t at = 0;
  std::size_t wave = 0;
  while (at < order.size()) {
    std::size_t size = order.size() - at;
    if (!waves.empty()) size = std::max<std::size_t>(1, waves[std::min(wave, waves.size() - 1)]);
    size = std::min(size, order.size() - at);
    result.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(at),
                        order.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    ++wave;
  }
  return result;
}
