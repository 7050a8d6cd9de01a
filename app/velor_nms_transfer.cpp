// velor-nms-transfer: copies one local file into an NMS radio modem over a serial port.
#include <iostream>

#include "app/TransferDriver.h"
#include "base/CommandLine.h"

int main(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  return i32RunTransferDriver(std::cout);
}
