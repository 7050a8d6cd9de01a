// velor-nms-values: lists, backs up and restores the NMS values of a modem, and converts
// NMS ID definition files between plain XML and the protected container.
#include <unistd.h>

#include <iostream>

#include "app/ValuesTool.h"
#include "base/CommandLine.h"
#include "frontend/Interruption.h"

int main(int argc, char** argv) {
  // First, before any thread exists: every thread must inherit the blocked signals.
  TInterruption interruption;
  TWatchedOutput out(std::cout, STDOUT_FILENO, interruption);
  TWatchedOutput err(std::cerr, STDERR_FILENO, interruption);
  SetProgramArguments(argc, argv);
  const int code = i32RunValuesTool(std::cout, std::cerr, &interruption);
  // What is still buffered goes out before the exit code is settled: a failure there
  // counts too.
  std::cout.flush();
  std::cerr.flush();
  return interruption.iGetExitCode(code);
}
