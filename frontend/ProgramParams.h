#pragma once
// Command-line parameters of the file transfer tool. Every input comes as an
// apostrophe-quoted name=value argument, for example 'local_filename=/data/fw.bin'
// 'comport=3'. The raw command line is the one registered with SetProgramArguments
// (base/CommandLine.h), which main() calls first.
#include "base/VelorTypes.h"
#include "comm/TLineSettings.h"
#include "nms/packets/NmsTarget.h"

class TStringList;

struct TdProgramParams {
  String strLocalFileName;   ///< LOCAL_FILENAME, kept as typed (paths are case-sensitive)
  String strRemoteFileName;  ///< REMOTE_FILENAME, upper-cased; empty: name part of the local path
  /// COMPORT (strPort: a number in decimal, 0 read as 256, or a device path or network port as
  /// typed; "1" is COM1) and BAUDRATE (a rate in bit/s or a rate index, as typed); the framing
  /// is the line settings' default, 8N1 without flow control.
  TdLineSettings tdLine;
  /// SADDR, DADDR, SUBUNIT, TIMEOUT (seconds) and RETRIES (extra attempts of an exchange).
  TdNmsTarget tdTarget;
  Uint16 u16BlockSize = 0;  ///< BLOCK_SIZE, 0: ask the device for its largest
  Uint8 u8FileType = 0;     ///< FILE_TYPE (accepted, not in the usage text)

  bool operator==(const TdProgramParams&) const = default;
};

/// Writes the defaults.
void vInitProgramParams(TdProgramParams& params);

/// Clears `list` and fills it with the arguments of the raw command line, one entry each,
/// apostrophes removed, in the case they were typed. False when there is no argument (or
/// `list` is null). The program path is never part of the list.
bool bGetProgramArguments(TStringList* list);

/// Stores every recognised argument of `list` into `params`. Names are matched without
/// regard to case anywhere in an entry, the first of LOCAL_FILENAME, REMOTE_FILENAME,
/// COMPORT, BAUDRATE, BLOCK_SIZE, SADDR, DADDR, SUBUNIT, FILE_TYPE, TIMEOUT, RETRIES that
/// occurs wins; the value is the text between the first and a second "=". Numbers take decimal or
/// "$", "X", "0X" hexadecimal with an optional sign. Every number is checked as typed before
/// it is stored, never cut to its field: the target's numbers and the block size against
/// TdNmsTarget (a DADDR above 4095 only with the SUBUNIT in its top 4 bits, whichever came
/// first), FILE_TYPE 0 to 255, a COMPORT number 0 to 256 (0 is COM256). COMPORT also takes
/// what TPortAddress reads (a device path, tcp:// or rfc2217://), kept as typed. BAUDRATE is stored as TryStrToInt
/// reads it. Returns false when the values are invalid, with `reason` one line saying why (the first reason when there
/// are several): an unrecognised entry (the parse goes on), an entry without a value, a bad number or one out of its
/// range (the parse stops there). Fields stored before a failure stay stored; a name given twice keeps its last value.
/// Never raises.
bool bParseProgramParams(TStringList* list, TdProgramParams& params, String& reason);
/// As above, without the reason.
bool bParseProgramParams(TStringList* list, TdProgramParams& params);

/// The usage text; it ends with a line of 40 minus signs and no line break.
String strGetUsageText();
/// The answer to --help: the usage text, then the arguments added to it (a device path or a
/// network port as comport=, retries=), ending with a line break.
String strGetHelpText();
/// Writes the usage text to standard output.
void vPrintUsage();
