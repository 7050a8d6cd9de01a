// velor-nms-values: lists, backs up and restores the NMS values of a modem, and converts
// NMS ID definition files between plain XML and the protected container.
#include <iostream>

#include "app/Interruption.h"
#include "app/ValuesTool.h"
#include "base/CommandLine.h"

int main(int argc, char** argv) {
  // First, before any thread exists: every thread must inherit the blocked signals.
  TInterruption interruption;
  SetProgramArguments(argc, argv);
  const int code = i32RunValuesTool(std::cout, std::cerr, &interruption);
  return interruption.iGetExitCode(code);
}
