// velor_probe_bench PORT COUNT: asks the device on PORT COUNT times for its largest block size
// through TNmsSession::tdProbe, as velor_nms.Session.probe does from Python, and prints
// "PROBES <count> <seconds>" (the probes alone, the port's opening left out).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "nms/session/TNmsSession.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velor_probe_bench PORT COUNT\n";
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  TNmsSession session;
  TdLineSettings line;
  line.strComPort = argv[1];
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
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    if (!session.tdProbe(target).bAnswered) {
      std::cerr << "probe " << i << " got no answer\n";
      return 4;
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::cout << "PROBES " << count << " " << seconds.count() << "\n";
  return 0;
}
