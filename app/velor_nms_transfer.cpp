// velor-nms-transfer: copies one local file into an NMS radio modem over a serial port.
#include <iostream>

#include "app/Interruption.h"
#include "app/TransferDriver.h"
#include "base/CommandLine.h"

int main(int argc, char** argv) {
  // First, before any thread exists: every thread must inherit the blocked signals.
  TInterruption interruption;
  SetProgramArguments(argc, argv);
  const int code = i32RunTransferDriver(std::cout, &interruption);
  return interruption.iGetExitCode(code);
}
