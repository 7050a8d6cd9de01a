// velor-nms-transfer: copies one local file into an NMS radio modem over a serial port.
#include <unistd.h>

#include <iostream>

#include "app/TransferDriver.h"
#include "base/CommandLine.h"
#include "frontend/Interruption.h"

int main(int argc, char** argv) {
  // First, before any thread exists: every thread must inherit the blocked signals.
  TInterruption interruption;
  TWatchedOutput out(std::cout, STDOUT_FILENO, interruption);
  TWatchedOutput err(std::cerr, STDERR_FILENO, interruption);
  SetProgramArguments(argc, argv);
  const int code = i32RunTransferDriver(std::cout, &interruption, isatty(STDOUT_FILENO) == 1);
  // What is still buffered goes out before the exit code is settled: a failure there
  // counts too.
  std::cout.flush();
  std::cerr.flush();
  return interruption.iGetExitCode(code);
}
