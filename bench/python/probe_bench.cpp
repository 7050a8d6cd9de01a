// velor_probe_bench PORT COUNT: asks the device on PORT COUNT times for its largest block size
// through TNmsSession::tdProbe, as velor_nms.Session.probe does from Python, and prints
// "PROBES <count> <seconds> <CPU seconds> <batch median>": the probes alone (the port's opening
// left out), the process's CPU time over them (all its threads), and the median time of the
// batches of 500 probes times the count of batches. python_bench.py prints the same of Python.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "nms/session/TNmsSession.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velor_probe_bench PORT COUNT\n";
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  TNmsSession session;
  TdLineSettings line;
  line.strPort = argv[1];
  TdLineOpenFailure failure;
  if (!session.bOpen(line, failure)) {
    std::cerr << failure.strReason << " " << failure.strDetail << "\n";
    return 3;
  }
  const TdNmsTarget target;
  // One probe first, so that both sides start with the workers running.
  if (!session.tdProbe(target).bAnswered) {
    std::cerr << "no answer to the first probe\n";
    return 4;
  }
  constexpr long kBatch = 500;
  std::vector<double> batches;
  const auto cpu = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  const double cpu_start = cpu();
  const auto start = std::chrono::steady_clock::now();
  auto batch_start = start;
  for (long i = 0; i < count; ++i) {
    if (!session.tdProbe(target).bAnswered) {
      std::cerr << "probe " << i << " got no answer\n";
      return 4;
    }
    if ((i + 1) % kBatch == 0) {
      const auto now = std::chrono::steady_clock::now();
      batches.push_back(std::chrono::duration<double>(now - batch_start).count());
      batch_start = now;
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const double cpu_seconds = cpu() - cpu_start;
  std::sort(batches.begin(), batches.end());
  const double median =
      batches.empty() ? seconds.count() : batches[batches.size() / 2] * static_cast<double>(count) / kBatch;
  std::cout << "PROBES " << count << " " << seconds.count() << " " << cpu_seconds << " " << median << "\n";
  return 0;
}
