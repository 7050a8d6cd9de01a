#pragma once
// Shared text, checksum, clock and message functions of the NMS library.
#include <functional>

#include "base/VelorTypes.h"
#include "base/VelorVersion.h"

class TStringList;

/// Program title, shown with kVelorProgramVersion by the usage text.
inline constexpr const char* kVelorProgramTitle = "Velor NMS File Transfer";

/// Value of a hexadecimal text (either case, backslashes ignored). Raises Exception
/// "Exception Error => Invalid HexString '<TEXT>' => [VelorBase::StringHexToInt]" on any
/// other character. An empty text gives 0.
int StringHexToInt(const String& text);
/// True when every character is a hexadecimal digit (an empty text gives true).
bool IsHexString(const String& text);
/// Upper-case hexadecimal text of at least `digits` digits, cut to its first `digits`.
String IntToHexFixed(int value, short digits);
/// Upper-case hexadecimal text of at least `digits` digits (never cut).
String IntToHex(Uint32 value, int digits);
/// Pseudo-random upper-case hexadecimal text of `size` characters.
String RandomHexString(unsigned int size);
/// Escaped text; mode 4 is the backslash-hex form (\3A\00\0A) used by every log.
String EscapeString(const String& text, unsigned int mode, const String& allowed);
/// Shorthand for EscapeString(bytes, 4, "").
String HexEscape(const String& bytes);
/// Replaces every backslash followed by two hex digits with that byte.
String UnescapeString(const String& text);
/// Clears `list` and fills it with the parts of `text` between separators.
void SplitString(const String& separator, const String& text, TStringList* list);
/// CRC-16 with polynomial 0x1021 and the given Rocksoft parameters.
unsigned short CalcCrc16(const char* data, unsigned int length, unsigned short init, bool refout, bool refin,
                         unsigned short xorout);
/// CRC-16/MCRF4XX (init 0xFFFF, reflected, no final XOR): the NMS frame and file CRC.
unsigned short NmsCrc16(const char* data, std::size_t length);
/// CRC-16/X-25 of `text` as four upper-case hexadecimal digits.
String StringCrcText(const String& text);
/// Bit 0 becomes bit 31, bit 1 bit 30, and so on.
unsigned int ReverseBits32(unsigned int value);
/// Milliseconds since local midnight.
int GetTimeOfDayMs();
/// The local time of day as "HH:MM:SS".
String GetLongTimeText();
/// Directory of the running executable, with a trailing "/".
String GetExePath();
/// Shows an error message: one line on standard error (or the installed sink).
void ShowErrorMessage(const String& message);
/// Writes `line` and its line end to standard error in one write, so a line from another
/// thread (a message of the receive thread) can never land in the middle of it.
void WriteErrorLine(const String& line);
/// Asks a yes/no question on the terminal when standard input is one; false otherwise.
bool AskQuestion(const String& message, char warning);
/// Routes ShowErrorMessage to `sink` (tests capture messages this way); an empty function
/// restores standard error.
void SetErrorMessageSink(std::function<void(const String&)> sink);

/// ASCII upper-casing: a-z become A-Z, every other byte is kept.
String UpperCase(const String& text);
/// Decimal text of a signed integer.
String IntToStr(long long value);
/// Integer conversion of the platform: leading blanks, optional sign, decimal digits or
/// "$", "X", "0X" followed by up to eight significant hexadecimal digits. Raises
/// EConvertError "'<text>' is not a valid integer value" on anything else.
int StrToInt(const String& text);
/// As StrToInt, false instead of raising.
bool TryStrToInt(const String& text, int& value);
/// The number a person typed, in the forms of TryStrToInt, for a check of its range before it
/// is cut to a field: never wrapped ("$FFFFFFFF" is 4294967295, not -1), and any count of
/// digits; a number beyond the 64-bit range reads as LLONG_MAX (LLONG_MIN when negative),
/// which no field takes. False when the text is no number.
bool TryStrToTypedInt(const String& text, long long& value);
/// Decimal only: leading blanks, an optional sign and at least one digit, nothing after,
/// within the signed 32-bit range; false otherwise.
bool TryDecimalToInt(const String& text, int& value);
/// The system's text for errno `error` (thread-safe, unlike strerror).
String strErrnoText(int error);
/// Reads a whole file as bytes; raises EFileError with the system's reason.
String ReadFileBytes(const String& fileName);
/// Reads a file of any kind (a regular file, a pipe, a FIFO, /dev/stdin) up to `limit`
/// bytes: true with its bytes when it holds no more; false, with `bytes` empty, when it
/// holds more (then no more than limit + 1 bytes were read, so an endless stream costs no
/// more memory than the limit). Raises EFileError as ReadFileBytes.
bool bReadFileBytesUpTo(const String& fileName, std::size_t limit, String& bytes);
/// Replaces a file with `bytes`; raises EFileError with the system's reason.
void WriteFileBytes(const String& fileName, const String& bytes);
/// True when a regular file of that name exists.
bool FileExists(const String& fileName);
/// True when something of that name exists that can be read as a file: anything but a
/// folder (a regular file, a pipe, a FIFO, /dev/stdin).
bool InputExists(const String& fileName);
