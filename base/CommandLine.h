#pragma once
// The process's raw command line, rebuilt from argv: the program path, then for every
// further argument a blank, an apostrophe, the argument and an apostrophe. Splitting it at
// " '" gives back the shell's arguments.
#include "base/VelorTypes.h"

void SetProgramArguments(int argc, const char* const* argv);
String GetCommandLineText();
