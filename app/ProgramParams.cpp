#include "app/ProgramParams.h"

#include <iostream>

#include "base/CommandLine.h"
#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/TPortAddress.h"

namespace {

enum class TdParamName {
  pnLOCAL_FILENAME,
  pnREMOTE_FILENAME,
  pnCOMPORT,
  pnBAUDRATE,
  pnBLOCK_SIZE,
  pnSADDR,
  pnDADDR,
  pnSUBUNIT,
  pnFILE_TYPE,
  pnTIMEOUT,
  pnRETRIES,
};

struct TdParamNameText {
  const char* text;
  TdParamName name;
};

// Tested in this order and found anywhere in an argument, so an argument such as
// 'remote_filename=local_filename.bin' sets the local name.
constexpr TdParamNameText kParamNames[] = {
    {"LOCAL_FILENAME", TdParamName::pnLOCAL_FILENAME},
    {"REMOTE_FILENAME", TdParamName::pnREMOTE_FILENAME},
    {"COMPORT", TdParamName::pnCOMPORT},
    {"BAUDRATE", TdParamName::pnBAUDRATE},
    {"BLOCK_SIZE", TdParamName::pnBLOCK_SIZE},
    {"SADDR", TdParamName::pnSADDR},
    {"DADDR", TdParamName::pnDADDR},
    {"SUBUNIT", TdParamName::pnSUBUNIT},
    {"FILE_TYPE", TdParamName::pnFILE_TYPE},
    {"TIMEOUT", TdParamName::pnTIMEOUT},
    // Not in the usage text: added for poor lines, where one lost answer should not end a
    // long transfer.
    {"RETRIES", TdParamName::pnRETRIES},
};

// Stores a converted number into its field, keeping the low bits that fit (a negative
// number arrives in two's complement).
void vStoreNumber(TdParamName name, Uint32 u32_value, TdProgramParams& params) {
  switch (name) {
    case TdParamName::pnCOMPORT:
      params.u32ComPort = u32_value;
      break;
    case TdParamName::pnBAUDRATE:
      params.u32BaudRate = u32_value;
      break;
    case TdParamName::pnBLOCK_SIZE:
      params.u16BlockSize = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnSADDR:
      params.u16SourceAddress = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnDADDR:
      params.u16DestinationAddress = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnSUBUNIT:
      params.u8SubUnit = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnFILE_TYPE:
      params.u8FileType = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnTIMEOUT:
      params.u8TimeOut = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnRETRIES:
      params.u8Retries = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnLOCAL_FILENAME:
    case TdParamName::pnREMOTE_FILENAME:
      break;
  }
}

}  // namespace

void vInitProgramParams(TdProgramParams& params) { params = TdProgramParams(); }

bool bGetProgramArguments(TStringList* list) {
  if (!list) return false;
  // Every argument begins with a blank and an apostrophe; splitting there gives the
  // program path first and one piece per argument after it.
  SplitString(" '", GetCommandLineText(), list);
  const bool b_count_ok = list->Count() >= 2;
  if (b_count_ok) {
    for (std::size_t i = 0; i < list->Count(); ++i) {
      String& piece = (*list)[i];
      std::erase(piece, '\'');
    }
  }
  list->Delete(0);
  // The pieces keep the case they were typed in: a local path on this system is
  // case-sensitive. Names are matched upper-cased by the parser instead.
  return b_count_ok;
}

bool bParseProgramParams(TStringList* list, TdProgramParams& params) {
  if (!list) return false;
  bool b_valid = true;
  TStringList parts;
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const String& piece = (*list)[i];
    const String upper = UpperCase(piece);
    const TdParamNameText* found = nullptr;
    for (const TdParamNameText& candidate : kParamNames) {
      if (upper.find(candidate.text) != String::npos) {
        found = &candidate;
        break;
      }
    }
    if (!found) {
      b_valid = false;
      continue;
    }

    SplitString("=", piece, &parts);
    if (parts.Count() < 2) return false;
    const String& value = parts[1];

    switch (found->name) {
      case TdParamName::pnLOCAL_FILENAME:
        params.strLocalFileName = value;
        break;
      case TdParamName::pnREMOTE_FILENAME:
        // Devices expect their file names in upper case.
        params.strRemoteFileName = UpperCase(value);
        break;
      default: {
        int i32_value = 0;
        if (TryStrToInt(value, i32_value)) {
          // A count of tries is not truncated like the fields above: a value out of its
          // range would silently mean something else.
          if (found->name == TdParamName::pnRETRIES && (i32_value < 0 || i32_value > kMaxRetries)) return false;
          vStoreNumber(found->name, static_cast<Uint32>(i32_value), params);
          if (found->name == TdParamName::pnCOMPORT) params.strComPort.clear();
          break;
        }
        // A port may also be named by its device; any other text is no port.
        TPortAddress address;
        String reason;
        if (found->name != TdParamName::pnCOMPORT || !TPortAddress::bParse(value, address, reason)) return false;
        params.strComPort = value;
        break;
      }
    }
  }
  return b_valid;
}

String strGetUsageText() {
  const String dashes(40, '-');
  String text;
  text += dashes;
  text += String(kVelorProgramTitle) + " " + kVelorProgramVersion;
  text += dashes;
  text += "\r\nUsage:\r\n";
  text +=
      "<PROGRAM NAME> 'local_filename=<FILE NAME>' 'remote_filename=<REMOTE FILE NAME>' "
      "'block_size=<BLOCK SIZE>' 'comport=<PORT>' 'baudrate=<BAUD RATE>' 'saddr=<SOURCE ADDR>' "
      "'daddr=<DEST ADDR>' 'subunit=<SUB UNIT>' 'timeout=<TIME OUT>'\r\n\r\n";
  text += "// Must be given\r\n";
  text += "'local_filename=<FILE NAME>'\r\n\r\n";
  text += "// If not given file the name portion of local_filename is used.\r\n";
  text += "'remote_filename=<REMOTE FILE NAME>'\r\n\r\n";
  text += "// Without this program will ask MAX_BLOCK_SIZE from device.\r\n";
  text += "'block_size=<BLOCK SIZE>'\r\n\r\n";
  text += "// Default is 1.\r\n";
  text += "'comport=<PORT>'\r\n\r\n";
  text += "// Default is 115200.\r\n";
  text += "'baudrate=<BAUD RATE>'\r\n";
  text += "// Default is 0.\r\n";
  text += "'saddr=<SOURCE ADDR>'\r\n";
  text += "// Default is 0.\r\n";
  text += "'daddr=<DEST ADDR>'\r\n";
  text += "// Default is 0\r\n";
  text += "'subunit=<SUB UNIT>'\r\n";
  text += "// Seconds. Default is 5.\r\n";
  text += "'timeout=<TIME OUT>'\r\n";
  text += dashes;
  return text;
}

String strGetHelpText() {
  // In the usage text's own form: a comment line above each argument, CR LF line ends.
  String text = strGetUsageText();
  text += "\r\n\r\n";
  text += "// Added arguments.\r\n";
  text += "// The port may also be a device path (/dev/ttyUSB0, /dev/serial/by-id/...),\r\n";
  text += "// or a port of a serial device server: raw TCP, or Telnet with RFC 2217.\r\n";
  text += "'comport=<DEVICE PATH>'\r\n";
  text += "'comport=tcp://<HOST>:<PORT>'\r\n";
  text += "'comport=rfc2217://<HOST>:<PORT>'\r\n\r\n";
  text += "// Extra tries, 0 to " + std::to_string(kMaxRetries) +
          ", of an exchange that got no usable answer. Default is 0.\r\n";
  text += "'retries=<RETRIES>'\r\n";
  text += String(40, '-');
  text += "\r\n";
  return text;
}

void vPrintUsage() { std::cout << strGetUsageText() << std::flush; }
