#include "studio/core/StudioPortSetup.h"

#include <algorithm>
#include <iterator>

#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/TLineSettings.h"
#include "frontend/ProgramParams.h"
#include "gui/TPortSetupDialog.h"
#include "nms/packets/NmsTarget.h"
#include "studio/core/StudioHelp.h"

namespace {

/// The names the studio takes, upper-cased as the tool's parser matches them.
constexpr const char* kConnectionNames[] = {"COMPORT", "BAUDRATE", "SADDR", "DADDR", "SUBUNIT", "TIMEOUT", "RETRIES"};
constexpr const char* kTransferNames[] = {"LOCAL_FILENAME", "REMOTE_FILENAME", "BLOCK_SIZE"};

}  // namespace

bool bParseStudioArguments(const std::vector<String>& arguments, TdPortSetup& setup, TdTransferPresets& transfer,
                           String& error) {
  // A destination is read after the rest: its top bits may name the sub-unit, which may come
  // later on the line or from the saved settings.
  String daddr_argument;
  for (String argument : arguments) {
    std::erase(argument, '\'');
    const String name = UpperCase(argument.substr(0, argument.find('=')));
    const bool connection =
        std::find(std::begin(kConnectionNames), std::end(kConnectionNames), name) != std::end(kConnectionNames);
    const bool page = std::find(std::begin(kTransferNames), std::end(kTransferNames), name) != std::end(kTransferNames);
    // The values tool's definition file: a path, taken as it is.
    if (name == "NMS_FILE" && argument.find('=') != String::npos && argument.size() > name.size() + 1) {
      transfer.strDefinitionFile = argument.substr(name.size() + 1);
      continue;
    }
    if (!(connection || page)) {
      error = "Invalid argument: '" + argument + "'";
      return false;
    }
    if (name == "DADDR") {
      daddr_argument = argument;
      continue;
    }
    // One argument at a time through the tool's parser: the same numbers, the same ports,
    // the same limits and reasons, and the studio knows which field it gave.
    TStringList one;
    one.Add(argument);
    TdProgramParams params;
    if (!bParseProgramParams(&one, params, error)) {
      if (error.empty()) error = "Invalid argument: '" + argument + "'";
      return false;
    }
    if (name == "COMPORT")
      setup.tdLine.strPort = params.tdLine.strPort;
    else if (name == "BAUDRATE") {
      if (const String why = params.tdLine.strCheck(); !why.empty()) {
        error = why;
        return false;
      }
      setup.tdLine.u32BaudRate = params.tdLine.u32GetEffectiveRate();
    } else if (name == "SADDR")
      setup.tdTarget.u16SourceAddress = params.tdTarget.u16SourceAddress;
    else if (name == "SUBUNIT")
      setup.tdTarget.u8SubUnit = params.tdTarget.u8SubUnit;
    else if (name == "TIMEOUT")
      setup.tdTarget.u8TimeOut = params.tdTarget.u8TimeOut;
    else if (name == "RETRIES")
      setup.tdTarget.u32Retries = params.tdTarget.u32Retries;
    else if (name == "LOCAL_FILENAME")
      transfer.strLocalFileName = params.strLocalFileName;
    else if (name == "REMOTE_FILENAME")
      transfer.strRemoteFileName = params.strRemoteFileName;
    else if (name == "BLOCK_SIZE")
      transfer.i32BlockSize = params.u16BlockSize;
  }
  if (!daddr_argument.empty()) {
    // Checked against the sub-unit the studio will use; the set-up keeps the address bits,
    // the sub-unit being a field of its own.
    TStringList one;
    one.Add(daddr_argument);
    TdProgramParams params;
    params.tdTarget.u8SubUnit = setup.tdTarget.u8SubUnit;
    if (!bParseProgramParams(&one, params, error)) {
      if (error.empty()) error = "Invalid argument: '" + daddr_argument + "'";
      return false;
    }
    setup.tdTarget.u16DestinationAddress = params.tdTarget.u16DestinationAddress & TdNmsTarget::kMaxDestinationAddress;
  }
  return true;
}

void vSetStudioPortSetupHelp(TPortSetupDialog& dialog) {
  if (dialog.property(kHelpTopicProperty).toString().isEmpty())
    dialog.setProperty(kHelpTopicProperty, kHelpTopicConnection);
}

String strGetStudioUsage() {
  return "Usage: velor-nms-studio [comport=PORT] [baudrate=RATE] [saddr=N] [daddr=N] [subunit=N]\n"
         "                        [timeout=S] [retries=N] [local_filename=FILE]\n"
         "                        [remote_filename=NAME] [block_size=N] [nms_file=FILE]\n"
         "                        [language=LANG]\n"
         "The desktop studio: port set-up, the link's state, file transfers with a block map,\n"
         "the device's values, the radio network and help.\n"
         "The arguments are those of velor-nms-transfer (with or without apostrophes); they\n"
         "preset the port settings and the transfer page; nms_file=, as for velor-nms-values,\n"
         "opens that NMS ID definition file on the values page. PORT is a COM number, a device path,\n"
         "tcp://HOST:PORT or rfc2217://HOST:PORT. LANG is the interface language, en or de\n"
         "(default: \"language\" in studio.ini, else the system's language).\n"
         "  --help     this text\n"
         "  --version  the version of the studio\n";
}
