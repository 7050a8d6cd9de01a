/*
 * Shared helpers for hex text, escaping, splitting, CRC-16 checksums, integer parsing, clock text,
 * error output and whole-file I/O. The hex routines share HexDigitValue and kHexDigits, so every
 * parser accepts either case and every writer emits upper case. One mutex guards the random
 * generator; another guards the installed message sink and standard error, so ShowErrorMessage,
 * WriteErrorLine and SetErrorMessageSink serialize on it. The three integer parsers share one
 * blank-and-sign scan, and two of them share one decimal digit loop. ReadFileBytes and
 * bReadFileBytesUpTo both go through one bounded read loop that raises EFileError on system
 * errors.
 */
#include "base/VelorBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <random>

#include "base/TFileDescriptor.h"
#include "base/TStringList.h"

namespace {

// Maps one ASCII hex digit to 0 to 15 and anything else to -1; every hex parser here treats -1 as
// its reject signal.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::mutex g_random_mutex;
// One generator for the process, seeded once from random_device on first call; RandomValue reaches
// it only while holding g_random_mutex, because concurrent calls on one mt19937 would corrupt its
// state.
std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}
// Values 0 to 2^31 - 1, like the runtime generator the texts were designed around.
unsigned RandomValue() {
  std::lock_guard lock(g_random_mutex);
  return Generator()() & 0x7FFFFFFFu;
}

std::mutex g_message_mutex;
// Empty unless SetErrorMessageSink installed one; it is read and written only under
// g_message_mutex.
std::function<void(const String&)> g_message_sink;

// Reverses the bit order of a byte in three swaps: nibbles, then bit pairs, then single bits. For
// 0x01 the steps give 0x10, then 0x40, then 0x80.
Uint8 Reverse8(Uint8 b) {
  b = static_cast<Uint8>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<Uint8>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<Uint8>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

Uint16 Reverse16(Uint16 v) {
  // Each byte is reversed and the two bytes change places, so bit 0 of v ends at bit 15.
  return static_cast<Uint16>(Reverse8(static_cast<Uint8>(v >> 8)) | Reverse8(static_cast<Uint8>(v)) << 8);
}

// CRC-16/MCRF4XX by table: the reflected form of polynomial 0x1021 (0x8408).
const std::array<Uint16, 256>& NmsCrcTable() {
  // Built once, on first use, as a function-local static. Entry i is the state after shifting byte
  // i through eight reflected steps, so NmsCrc16 handles a byte with one lookup instead of eight
  // shifts.
  static const std::array<Uint16, 256> table = [] {
    std::array<Uint16, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      Uint16 crc = static_cast<Uint16>(i);
      for (int k = 0; k < 8; ++k)
        crc = (crc & 1) ? static_cast<Uint16>((crc >> 1) ^ 0x8408) : static_cast<Uint16>(crc >> 1);
      t[i] = crc;
    }
    return t;
  }();
  return table;
}

}  // namespace

int StringHexToInt(const String& text) {
  String clean;
  clean.reserve(text.size());
  // Backslashes are dropped before the digits are read, so the escaped text \0A\1F reads as 0A1F,
  // giving 2591; upper-casing first makes the error text show the cleaned form.
  for (char c : UpperCase(text))
    if (c != '\\') clean += c;
  Uint32 value = 0;
  for (char c : clean) {
    const int digit = HexDigitValue(c);
    if (digit < 0)
      throw Exception("Exception Error => Invalid HexString '" + clean + "' => [VelorBase::StringHexToInt]");
    value = value * 16 + static_cast<Uint32>(digit);
  }
  // Digits accumulate in an unsigned 32-bit value, so FFFFFFFF comes back as -1.
  return static_cast<int>(value);
}

bool IsHexString(const String& text) {
  for (char c : text)
    if (HexDigitValue(c) < 0) return false;
  return true;
}

String IntToHex(Uint32 value, int digits) {
  String text;
  // The do-while emits at least one digit, so 0 yields "0"; zeros are then padded on the left,
  // e.g. IntToHex(0x1A, 4) gives "001A".
  do {
    text.insert(text.begin(), kHexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), '0');
  return text;
}

String IntToHexFixed(int value, short digits) {
  String text = IntToHex(static_cast<Uint32>(value), digits);
  // When the value needs more digits, the leading, most significant ones are kept:
  // IntToHexFixed(0x12345, 4) gives "1234". A negative digits count leaves the text whole. A
  // negative value prints as its 32-bit two's complement, eight digits.
  if (digits >= 0 && text.size() > static_cast<std::size_t>(digits)) text.resize(static_cast<std::size_t>(digits));
  return text;
}

String RandomHexString(unsigned int size) {
  String text;
  text.reserve(size);
  // Sizes 4, 8, 16, 32, 64 and 128 are built from four-character pieces, each cut from one random
  // value. Any other size gets one character per random value: the leading hex digit of a number
  // from 0 to 254.
  switch (size) {
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
      for (unsigned i = 0; i < size / 4; ++i) text += IntToHexFixed(static_cast<int>(RandomValue() % 0x7FFFFFFF), 4);
      break;
    default:
      for (unsigned i = 0; i < size; ++i) text += IntToHexFixed(static_cast<int>(RandomValue() % 255), 1);
  }
  return text;
}

String EscapeString(const String& text, unsigned int mode, const String& allowed) {
  String out;
  // Reserved for the worst case, where every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const Uint8 b = static_cast<Uint8>(ch);
    bool keep = false;
    // The mode decides which bytes stay as they are: 0 keeps any 7-bit byte, 1 keeps 0x20 to 0x7F,
    // 2 keeps letters, digits, tab to carriage return and space, 3 keeps the bytes listed in
    // allowed, and 4 keeps none. Every other byte becomes a backslash and two upper-case hex
    // digits, so a line feed becomes \0A.
    switch (mode) {
      case 0:
        keep = b < 0x80;
        break;
      case 1:
        keep = b >= 0x20 && b <= 0x7F;
        break;
      case 2:
        // The byte is passed as an unsigned value, as std::isalnum requires for bytes above 0x7F;
        // the answer follows the current C locale.
        keep = std::isalnum(b) != 0 || (b >= 0x09 && b <= 0x0D) || b == 0x20;
        break;
      case 3:
        keep = allowed.find(ch) != String::npos;
        break;
      case 4:
        keep = false;
        break;
      default:
        continue;  // modes above 4 drop every byte
    }
    if (keep) {
      out += ch;
    } else {
      out += '\\';
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0xF];
    }
  }
  return out;
}

String HexEscape(const String& bytes) {
  // What EscapeString(bytes, 4, "") gives, written straight into its place: every exchange
  // logs its frames this way, a few hundred bytes each.
  String out(bytes.size() * 3, '\\');
  // out already holds a backslash at every position, so the loop only overwrites the two digit
  // places after each third one.
  char* p = out.data();
  for (char ch : bytes) {
    const Uint8 b = static_cast<Uint8>(ch);
    p[1] = kHexDigits[b >> 4];
    p[2] = kHexDigits[b & 0xF];
    p += 3;
  }
  return out;
}

String UnescapeString(const String& text) {
  String out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // An escape needs both digits inside the text. A backslash without two hex digits after it,
    // including one in the last two positions, is copied as it stands. For \41B the result is AB;
    // \4 at the end stays \4. Digits of either case decode.
    if (text[i] == '\\' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 3;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

void SplitString(const String& separator, const String& text, TStringList* list) {
  // The list is always cleared first. An empty text gives an empty list, and an empty separator
  // gives the whole text as one part.
  list->Clear();
  if (separator.empty()) {
    if (!text.empty()) list->Add(text);
    return;
  }
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t found = text.find(separator, start);
    // When the rest of the text is exactly one separator, the loop stops without adding the empty
    // part before it: "a,," gives only a, while "a,,b" gives a, an empty part and b. A text ending
    // in a single separator also gives no empty last part, because start then reaches the end.
    if (found == start && text.size() - start == separator.size()) break;
    if (found == String::npos) {
      list->Add(text.substr(start));
      break;
    }
    list->Add(text.substr(start, found - start));
    start = found + separator.size();
  }
}

unsigned short CalcCrc16(const char* data, unsigned int length, unsigned short init, bool refout, bool refin,
                         unsigned short xorout) {
  Uint16 crc = init;
  for (unsigned int i = 0; i < length; ++i) {
    Uint8 b = static_cast<Uint8>(data[i]);
    if (refin) b = Reverse8(b);
    // Byte-wise update for the non-reflected polynomial 0x1021: the swap moves the high byte down,
    // the input byte is XORed in, and the three shifted XORs apply the polynomial to the whole
    // byte without a table or a bit loop. refin and refout mirror each input byte and the result,
    // so the same routine serves reflected variants.
    crc = static_cast<Uint16>((crc >> 8) | (crc << 8));
    crc ^= b;
    crc ^= static_cast<Uint16>((crc & 0xFF) >> 4);
    crc ^= static_cast<Uint16>(crc << 12);
    crc ^= static_cast<Uint16>((crc & 0xFF) << 5);
  }
  if (refout) crc = Reverse16(crc);
  if (xorout != 0) crc ^= xorout;
  return crc;
}

unsigned short NmsCrc16(const char* data, std::size_t length) {
  const auto& table = NmsCrcTable();
  Uint16 crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i)
    crc = static_cast<Uint16>((crc >> 8) ^ table[(crc ^ static_cast<Uint8>(data[i])) & 0xFF]);
  return crc;
}

String StringCrcText(const String& text) {
  return IntToHex(CalcCrc16(text.data(), static_cast<unsigned>(text.size()), 0xFFFF, true, true, 0xFFFF), 4);
}

unsigned int ReverseBits32(unsigned int value) {
  unsigned int result = 0;
  // Thirty-two steps whatever the value, each moving the lowest remaining bit of value into
  // result; 0x00000003 gives 0xC0000000.
  for (int i = 0; i < 32; ++i) {
    result = (result << 1) | (value & 1u);
    value >>= 1;
  }
  return result;
}

int GetTimeOfDayMs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The milliseconds come from the same time point as the seconds, so they match local.tm_sec. At
  // 13:05:07.250 the result is 47107 * 1000 + 250 = 47107250.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + static_cast<int>(ms);
}

String GetLongTimeText() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Sixteen bytes hold the eight characters of HH:MM:SS and the terminating NUL, with room to
  // spare.
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  return buffer;
}

String GetExePath() {
  char buffer[4096];
  // readlink adds no NUL, so the text is built from the returned length n. On failure, or for a
  // path without a slash, the current directory "./" is returned instead.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  String path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == String::npos ? "./" : path.substr(0, slash + 1);
}

void ShowErrorMessage(const String& message) {
  // The whole body sits in try, so any exception from the sink or from building the line is
  // swallowed and reporting an error never raises one.
  try {
    // The sink is copied under the lock and called after the lock is released. WriteErrorLine
    // takes the same mutex, so a sink that writes through it would otherwise deadlock.
    std::function<void(const String&)> sink;
    {
      std::lock_guard lock(g_message_mutex);
      sink = g_message_sink;
    }
    if (sink) {
      sink(message);
      return;
    }
    // One line on standard error: line breaks inside the message become blanks.
    String line;
    for (char c : message) {
      if (c == '\r' || c == '\n') {
        // A run of CR and LF collapses to one blank: a, CR, LF, b becomes "a b". Trailing blanks
        // are trimmed afterwards.
        if (!line.empty() && line.back() != ' ') line += ' ';
      } else {
        line += c;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    WriteErrorLine(line);
  } catch (...) {
  }
}

void WriteErrorLine(const String& line) {
  std::lock_guard lock(g_message_mutex);
  // The line end is appended before the single insertion, and g_message_mutex keeps other writers
  // from interleaving; the same mutex guards the sink.
  std::cerr << (line + "\n") << std::flush;
}

bool AskQuestion(const String& message, char warning) {
  try {
    // Without a terminal on standard input no one can answer, so the default no is returned at
    // once instead of blocking.
    if (!isatty(STDIN_FILENO)) return false;
    std::cerr << (warning == 1 ? "WARNING: " : "") << message << " [y/N] " << std::flush;
    String answer;
    if (!std::getline(std::cin, answer)) return false;
    // Only an answer starting with y or Y counts as yes; an empty line or the end of input gives
    // false.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
  } catch (...) {
    return false;
  }
}

void SetErrorMessageSink(std::function<void(const String&)> sink) {
  std::lock_guard lock(g_message_mutex);
  // The sink is moved in under the lock, so ShowErrorMessage copies either the old sink or the new
  // one, never a half-assigned one.
  g_message_sink = std::move(sink);
}

String UpperCase(const String& text) {
  String out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

String IntToStr(long long value) { return std::to_string(value); }

namespace {

// Leading blanks and an optional sign; returns the position after them.
std::size_t SkipBlanksAndSign(const String& text, bool& negative) {
  // Only spaces are skipped, not tabs, and only before the sign: " -5" passes, but "- 5" fails in
  // the digit loop.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

// Decimal digits from `i` to the end, within the signed 32-bit range.
bool ParseDecimalDigits(const String& text, std::size_t i, bool negative, int& value) {
  // No digits after the blanks and sign, as in "" or "-", is a failure.
  if (i >= text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // The running value is capped at INT_MAX + 1, so a long digit string cannot overflow long
    // long. That one extra value lets "-2147483648" through, while "2147483648" is rejected by the
    // range check after the sign is applied.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

bool TryDecimalToInt(const String& text, int& value) {
  bool negative = false;
  const std::size_t i = SkipBlanksAndSign(text, negative);
  return ParseDecimalDigits(text, i, negative, value);
}

bool TryStrToInt(const String& text, int& value) {
  bool negative = false;
  std::size_t i = SkipBlanksAndSign(text, negative);
  bool hex = false;
  // A hex number starts with $, x or X, or with 0x or 0X. "0" alone is decimal, because the second
  // check needs a character after the zero.
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (!hex) return ParseDecimalDigits(text, i, negative, value);
  if (i >= text.size()) return false;
  Uint32 v = 0;
  int significant = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0) return false;
    // Leading zeros are not counted, so "$000000001" is accepted while nine significant digits are
    // rejected; the eight-digit limit keeps v within 32 bits.
    if (significant > 0 || d != 0) ++significant;
    if (significant > 8) return false;
    v = v * 16 + static_cast<Uint32>(d);
  }
  // A minus sign negates modulo 2^32 and the cast takes the bits as they are, so "-$1" and
  // "$FFFFFFFF" both give -1.
  value = static_cast<int>(negative ? 0u - v : v);
  return true;
}

bool TryStrToTypedInt(const String& text, long long& value) {
  bool negative = false;
  std::size_t i = SkipBlanksAndSign(text, negative);
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  // Accumulated as a magnitude; once it passes what a long long holds it stays there, and
  // the digits after it are still checked.
  constexpr unsigned long long kCeiling = static_cast<unsigned long long>(LLONG_MAX) + 1;
  unsigned long long magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = base == 16 ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    if (magnitude >= kCeiling) continue;
    // The test runs before multiplying. If magnitude * base + d would pass kCeiling, magnitude
    // becomes kCeiling instead, so the unsigned value never wraps. A result of exactly kCeiling is
    // kept, which lets "-9223372036854775808" read as LLONG_MIN.
    magnitude = magnitude > (kCeiling - static_cast<unsigned>(d)) / base ? kCeiling
                                                                         : magnitude * base + static_cast<unsigned>(d);
  }
  if (negative)
    value = magnitude >= kCeiling ? LLONG_MIN : -static_cast<long long>(magnitude);
  else
    value = magnitude >= kCeiling ? LLONG_MAX : static_cast<long long>(magnitude);
  return true;
}

int StrToInt(const String& text) {
  int value = 0;
  if (!TryStrToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

String strErrnoText(int error) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be in `buffer`.
  return String(strerror_r(error, buffer, sizeof buffer));
}

namespace {

// Reads the file into `bytes`, at most `limit` bytes: false as soon as one more is there.
// The size a file reports is not asked: a pipe, a FIFO or /dev/stdin has none.
bool bReadUpTo(const String& fileName, std::size_t limit, String& bytes) {
  // O_CLOEXEC keeps the descriptor out of any program this process later executes.
  const TFileDescriptor fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.bValid()) throw EFileError("Cannot open file \"" + fileName + "\". " + strErrnoText(errno));
  bytes.clear();
  char buffer[65536];
  for (;;) {
    // bytes never grows past limit, because a read that would pass it returns false, so room
    // cannot wrap below zero.
    const std::size_t room = limit - bytes.size();
    // One byte beyond the limit tells a file of exactly `limit` bytes from a longer one.
    const std::size_t want = std::min(sizeof buffer, room + 1);
    const ssize_t n = read(fd.iGet(), buffer, want);
    if (n < 0) {
      // A read interrupted by a signal before any data arrived is retried, not reported.
      if (errno == EINTR) continue;
      throw EFileError("Cannot read file \"" + fileName + "\". " + strErrnoText(errno));
    }
    // End of file within the limit: bytes holds the whole content, which may be empty.
    if (n == 0) return true;
    // More than room means the file has at least limit + 1 bytes. The partial text is dropped and
    // its memory released, so the caller gets an empty bytes.
    if (static_cast<std::size_t>(n) > room) {
      bytes.clear();
      bytes.shrink_to_fit();
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

String ReadFileBytes(const String& fileName) {
  String bytes;
  // The limit is one under the largest String, so each append in the read loop stays within what
  // bytes can hold.
  bReadUpTo(fileName, bytes.max_size() - 1, bytes);
  return bytes;
}

bool bReadFileBytesUpTo(const String& fileName, std::size_t limit, String& bytes) {
  return bReadUpTo(fileName, limit, bytes);
}

void WriteFileBytes(const String& fileName, const String& bytes) {
  // O_TRUNC drops any old content; a new file gets mode 0644, less the process umask.
  TFileDescriptor fd(open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.bValid()) throw EFileError("Cannot create file \"" + fileName + "\". " + strErrnoText(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd.iGet(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError("Cannot write file \"" + fileName + "\". " + strErrnoText(errno));
    }
    // write may accept fewer bytes than asked, so the loop resumes from done until every byte is
    // out.
    done += static_cast<std::size_t>(n);
  }
  // A failed close is also reported as a write error, because close can return errors of writes
  // still pending.
  if (!fd.bClose()) throw EFileError("Cannot write file \"" + fileName + "\". " + strErrnoText(errno));
}

bool FileExists(const String& fileName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts and a dangling link does not.
  return stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool InputExists(const String& fileName) {
  struct stat st {};
  // Character devices and sockets also pass, since only a folder is excluded; a name stat cannot
  // resolve gives false.
  return stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
