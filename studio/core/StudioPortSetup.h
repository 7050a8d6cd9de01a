#pragma once
// The port set-up as the studio uses it: applied to a port, and preset from the command
// line with the transfer tool's own arguments (comport=, baudrate=, saddr=, daddr=,
// subunit=, timeout=, retries=; local_filename=, remote_filename=, block_size= for the
// transfer page), read by the tool's own parser so that a value means the same in both.
#include <vector>

#include "base/VelorTypes.h"
#include "gui/TPortSetup.h"

class TPortSetupDialog;

/// What the command line presets on the transfer page; an empty name or a negative block
/// size leaves the page as it was.
struct TdTransferPresets {
  String strLocalFileName;
  String strRemoteFileName;
  int i32BlockSize = -1;
  /// The NMS ID definition file the values page opens (the values tool's nms_file=).
  String strDefinitionFile;
};

/// Reads `arguments` (without the program's name; apostrophes around them are dropped) into
/// `setup` and `transfer`: only what is given changes. A daddr= whose top 4 bits are the
/// sub-unit (given anywhere on the line, or already in `setup`) keeps its 12 address bits.
/// False with `error` on anything the tool would refuse (the tool's reason), or naming an
/// argument the studio does not take.
bool bParseStudioArguments(const std::vector<String>& arguments, TdPortSetup& setup, TdTransferPresets& transfer,
                           String& error);

/// Gives the port set-up dialog its help topic (the connection page of the help) unless it
/// has one.
void vSetStudioPortSetupHelp(TPortSetupDialog& dialog);

/// The answer to --help.
String strGetStudioUsage();
