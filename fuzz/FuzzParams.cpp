// Command lines: the input split into arguments at NUL bytes, registered as the process's
// command line and read back by the tool's parameter parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "base/CommandLine.h"
#include "base/TStringList.h"
#include "frontend/ProgramParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velor_fuzz::vSilenceMessages();
  std::vector<String> pieces{"velor-nms-transfer"};
  String current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) pieces.push_back(current);
  std::vector<const char*> argv;
  for (const String& p : pieces) argv.push_back(p.c_str());
  SetProgramArguments(static_cast<int>(argv.size()), argv.data());

  TStringList arguments;
  TdProgramParams params;
  vInitProgramParams(params);
  const bool counted = bGetProgramArguments(&arguments);
  for (std::size_t i = 0; i < arguments.Count(); ++i)
    velor_fuzz::vCheck(arguments[i].find('\'') == String::npos, "an argument kept an apostrophe");
  // Arguments come back exactly as the shell gave them, unless one holds an apostrophe or
  // ends in a blank: the rebuilt command line then holds " '" inside that argument, and it
  // is split there (the known limit of the apostrophe-quoted command line).
  bool quoting_limit = false;
  for (const String& p : pieces)
    quoting_limit = quoting_limit || p.find('\'') != String::npos || (!p.empty() && p.back() == ' ');
  if (!quoting_limit) {
    velor_fuzz::vCheck(counted == (pieces.size() >= 2), "argument count verdict differs from argv");
    velor_fuzz::vCheck(arguments.Count() == pieces.size() - 1, "argument count changed");
    for (std::size_t i = 0; i < arguments.Count(); ++i)
      velor_fuzz::vCheck(arguments[i] == pieces[i + 1], "argument changed");
  }
  if (counted) (void)bParseProgramParams(&arguments, params);
  (void)bParseProgramParams(nullptr, params);
  return 0;
}
