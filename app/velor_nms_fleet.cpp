// velor-nms-fleet: one job, many modems (see FleetTool.h).
#include <unistd.h>

#include <iostream>

#include "app/FleetTool.h"
#include "frontend/Interruption.h"

int main(int argc, char** argv) {
  // First, before any thread exists: every thread must inherit the blocked signals.
  TInterruption interruption;
  TWatchedOutput out(std::cout, STDOUT_FILENO, interruption);
  TWatchedOutput err(std::cerr, STDERR_FILENO, interruption);
  const std::vector<String> args(argv + 1, argv + argc);
  const int code = i32RunFleetTool(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, &interruption);
  std::cout.flush();
  std::cerr.flush();
  return interruption.iGetExitCode(code);
}
