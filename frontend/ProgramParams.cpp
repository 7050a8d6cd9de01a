#include "frontend/ProgramParams.h"

#include <iostream>

#include "base/CommandLine.h"
#include "base/TStringList.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TPortAddress.h"
#include "nms/packets/NmsTarget.h"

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

// The arguments that are numbers of the NMS target (or the block size), read and checked
// by the target's own rules.
bool bGetTargetField(TdParamName name, TdNmsTargetField& field) {
  switch (name) {
    case TdParamName::pnBLOCK_SIZE:
      field = TdNmsTargetField::tfBLOCK_SIZE;
      return true;
    case TdParamName::pnSADDR:
      field = TdNmsTargetField::tfSOURCE_ADDRESS;
      return true;
    case TdParamName::pnDADDR:
      field = TdNmsTargetField::tfDESTINATION_ADDRESS;
      return true;
    case TdParamName::pnSUBUNIT:
      field = TdNmsTargetField::tfSUB_UNIT;
      return true;
    case TdParamName::pnTIMEOUT:
      field = TdNmsTargetField::tfTIME_OUT;
      return true;
    case TdParamName::pnRETRIES:
      field = TdNmsTargetField::tfRETRIES;
      return true;
    default:
      return false;
  }
}

// Stores a number that was checked against its field's range.
void vStoreTargetNumber(TdParamName name, Uint32 u32_value, TdProgramParams& params) {
  switch (name) {
    case TdParamName::pnBLOCK_SIZE:
      params.u16BlockSize = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnSADDR:
      params.tdTarget.u16SourceAddress = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnDADDR:
      params.tdTarget.u16DestinationAddress = static_cast<Uint16>(u32_value);
      break;
    case TdParamName::pnSUBUNIT:
      params.tdTarget.u8SubUnit = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnTIMEOUT:
      params.tdTarget.u8TimeOut = static_cast<Uint8>(u32_value);
      break;
    case TdParamName::pnRETRIES:
      params.tdTarget.u32Retries = u32_value;
      break;
    default:
      break;
  }
}

// The lower-case name of an argument, as the usage text writes it.
String strArgumentName(const TdParamNameText& name) {
  String text = name.text;
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A COM number travels in 8 bits (0 has always meant COM256): a larger one would open
// another port.
constexpr long long kMaxComNumber = 256;
constexpr long long kMaxFileType = 255;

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
  String reason;
  return bParseProgramParams(list, params, reason);
}

bool bParseProgramParams(TStringList* list, TdProgramParams& params, String& reason) {
  reason.clear();
  if (!list) return false;
  bool b_valid = true;
  String daddr_typed;  // the last daddr= as typed, checked against the sub-unit at the end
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
      if (b_valid) reason = "'" + piece + "' is no argument";
      b_valid = false;
      continue;
    }

    const String name = strArgumentName(*found);
    SplitString("=", piece, &parts);
    if (parts.Count() < 2) {
      reason = "'" + piece + "' gives no value";
      return false;
    }
    const String& value = parts[1];

    TdNmsTargetField field{};
    if (bGetTargetField(found->name, field)) {
      Uint32 u32_value = 0;
      if (!TdNmsTarget::bCheckTyped(field, name, value, u32_value, reason)) return false;
      vStoreTargetNumber(found->name, u32_value, params);
      if (found->name == TdParamName::pnDADDR) daddr_typed = value;
      continue;
    }
    long long typed = 0;
    switch (found->name) {
      case TdParamName::pnLOCAL_FILENAME:
        params.strLocalFileName = value;
        break;
      case TdParamName::pnREMOTE_FILENAME:
        // Devices expect their file names in upper case.
        params.strRemoteFileName = UpperCase(value);
        break;
      case TdParamName::pnFILE_TYPE:
        if (!TryStrToTypedInt(value, typed) || typed < 0 || typed > kMaxFileType) {
          reason = name + "=" + value + (TryStrToTypedInt(value, typed) ? " is out of range" : " is no number") +
                   ": a file type is 0 to " + std::to_string(kMaxFileType);
          return false;
        }
        params.u8FileType = static_cast<Uint8>(typed);
        break;
      case TdParamName::pnCOMPORT: {
        if (TryStrToTypedInt(value, typed)) {
          if (typed < 0 || typed > kMaxComNumber) {
            reason = name + "=" + value + " is out of range: a port number is 1 to " + std::to_string(kMaxComNumber);
            return false;
          }
          // 0 has always meant COM256.
          params.tdLine.strPort = std::to_string(typed == 0 ? kMaxComNumber : typed);
          break;
        }
        // A port may also be named by its device; any other text is no port.
        TPortAddress address;
        String port_reason;
        if (!TPortAddress::bParse(value, address, port_reason)) {
          reason = name + "=" + value + ": " + port_reason;
          return false;
        }
        params.tdLine.strPort = value;
        break;
      }
      default: {
        // The baud rate: a rate or an index of one. A rate the port cannot set is refused,
        // as the values tool refuses it, rather than opening the line at another rate.
        if (!TryStrToTypedInt(value, typed)) {
          reason = name + "=" + value + " is no number";
          return false;
        }
        // (A number beyond any rate is named as the largest one.)
        if (!bCheckBaudRate(typed < 0 || typed > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<Uint32>(typed), reason))
          return false;
        params.tdLine.u32BaudRate = static_cast<Uint32>(typed);
        break;
      }
    }
  }
  // The destination's top bits travel where the sub-unit does: they must be the sub-unit's
  // own, whichever of the two arguments came first.
  if (b_valid && !daddr_typed.empty() &&
      !TdNmsTarget::bCheckDestination("daddr", daddr_typed, params.tdTarget.u16DestinationAddress,
                                      params.tdTarget.u8SubUnit, reason))
    return false;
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
  text += "// Extra tries, 0 to " + std::to_string(TdNmsTarget::kMaxRetries) +
          ", of an exchange that got no usable answer. Default is 0.\r\n";
  text += "'retries=<RETRIES>'\r\n";
  text += String(40, '-');
  text += "\r\n";
  return text;
}

void vPrintUsage() { std::cout << strGetUsageText() << std::flush; }
