// velor-nms-values: lists, backs up and restores the NMS values of a modem, and converts
// NMS ID definition files between plain XML and the protected container.
#include <iostream>

#include "app/ValuesTool.h"
#include "base/CommandLine.h"

int main(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  return i32RunValuesTool(std::cout, std::cerr);
}
