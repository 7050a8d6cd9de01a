// Program parameters through the path main() takes: argv registered as the raw command
// line, split into arguments, parsed into the record.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "app/ValuesTool.h"
#include "base/CommandLine.h"
#include "base/TStringList.h"
#include "frontend/ProgramParams.h"

// gtest uses this overload to print a TdProgramParams when an equality check fails, so a failing
// row shows every field; the 8-bit fields are cast to int so they print as numbers, not
// characters.
void PrintTo(const TdProgramParams& p, std::ostream* os) {
  *os << "{local '" << p.strLocalFileName << "', remote '" << p.strRemoteFileName << "', com '" << p.tdLine.strPort
      << "', baud " << p.tdLine.u32BaudRate << ", block " << p.u16BlockSize << ", saddr " << p.tdTarget.u16SourceAddress
      << ", daddr " << p.tdTarget.u16DestinationAddress << ", sub " << int(p.tdTarget.u8SubUnit) << ", type "
      << int(p.u8FileType) << ", timeout " << int(p.tdTarget.u8TimeOut) << ", retries " << p.tdTarget.u32Retries << "}";
}

namespace {

// One row of the table test below: `countOk` is what bGetProgramArguments must return, `valuesOk`
// what bParseProgramParams must return (checked only when `countOk` holds), and `expect` edits a
// default record into the one the row must produce.
struct Case {
  const char* name;
  std::vector<const char*> args;  // after the program path
  bool countOk;
  bool valuesOk;
  std::function<void(TdProgramParams&)> expect;  // changes to the defaults
  // Left empty, the expected pieces are built from `args` with every apostrophe erased; a row sets
  // it only where the raw command line splits differently.
  std::vector<String> pieces = {};               // the argument list, when not `args` unquoted
};

TEST(ProgramParams, ArgumentsFromTheCommandLineIntoTheRecord) {
  // A row that fails its parse still expects the fields set before the failure, and past an
  // unrecognised piece the later fields too.
  const Case cases[] = {
      {"no argument", {}, false, false, [](TdProgramParams&) {}},
      {"all names, mixed case",
       {"Local_FileName=/tmp/Fw.bin", "REMOTE_filename=fw.bin", "ComPort=3", "baudrate=9600", "block_size=128",
        "saddr=1", "DADDR=2", "subunit=3", "timeout=9"},
       true,
       true,
       [](TdProgramParams& p) {
         p.strLocalFileName = "/tmp/Fw.bin";
         // The remote name comes back upper-cased ("fw.bin" gives "FW.BIN") while the local name
         // keeps the case it was typed in.
         p.strRemoteFileName = "FW.BIN";
         // The port stays the text as typed; the number is not converted into a count here.
         p.tdLine.strPort = "3";
         p.tdLine.u32BaudRate = 9600;
         p.u16BlockSize = 128;
         p.tdTarget.u16SourceAddress = 1;
         p.tdTarget.u16DestinationAddress = 2;
         p.tdTarget.u8SubUnit = 3;
         p.tdTarget.u8TimeOut = 9;
       }},
      {"blanks around the equals sign",
       {"comport = 3"},
       true,
       true,
       [](TdProgramParams& p) { p.tdLine.strPort = "3"; }},
      // A blank before the closing apostrophe reads as the separator of the raw command line,
      // so the trailing blank never reaches the number: 'comport=3 ' sets port 3, and in
      // front of another argument it leaves an empty piece behind, which is unrecognised.
      {"trailing blank, last",
       {"comport=3 "},
       true,
       true,
       [](TdProgramParams& p) { p.tdLine.strPort = "3"; },
       {"comport=3"}},
      {"trailing blank, in front",
       {"comport=3 ", "saddr=4"},
       true,
       false,
       [](TdProgramParams& p) {
         // Both fields are set although the parse reports false: the empty piece is only
         // unrecognised, and an unrecognised piece lets the later pieces still be parsed.
         p.tdLine.strPort = "3";
         p.tdTarget.u16SourceAddress = 4;
       },
       {"comport=3", "", "saddr=4"}},
      {"blank inside the number", {"comport=3 4", "saddr=4"}, true, false, [](TdProgramParams&) {}},
      {"hexadecimal with $ and X",
       {"baudrate=$1C200", "daddr=X1f"},
       true,
       true,
       [](TdProgramParams& p) {
         // "$1C200" and "0x1c200" are both 115200 (hexadecimal 1C200); "X1f" is 0x1F, 31, the X
         // prefix taking either case of digits.
         p.tdLine.u32BaudRate = 115200;
         p.tdTarget.u16DestinationAddress = 0x1F;
       }},
      {"hexadecimal with 0x",
       {"baudrate=0x1c200"},
       true,
       true,
       [](TdProgramParams& p) { p.tdLine.u32BaudRate = 115200; }},
      {"a number out of its field's range stops, fields before it stay",
       {"block_size=65535", "timeout=300", "saddr=1"},
       true,
       false,
       [](TdProgramParams& p) { p.u16BlockSize = 65535; }},
      {"local name found first",
       {"remote_filename=local_filename.bin"},
       true,
       true,
       [](TdProgramParams& p) { p.strLocalFileName = "local_filename.bin"; }},
      {"local name kept as typed, remote upper-cased",
       {"local_filename=Data/Mixed.Bin", "remote_filename=Remote.bin"},
       true,
       true,
       [](TdProgramParams& p) {
         // The local name keeps "Data/Mixed.Bin" exactly; only the remote name is upper-cased, to
         // "REMOTE.BIN".
         p.strLocalFileName = "Data/Mixed.Bin";
         p.strRemoteFileName = "REMOTE.BIN";
       }},
      {"unrecognised piece, the rest still parsed",
       {"speed=9", "comport=4", "timeout=7"},
       true,
       false,
       [](TdProgramParams& p) {
         // "speed=9" is refused, yet comport and timeout after it are still read; only the overall
         // result turns false.
         p.tdLine.strPort = "4";
         p.tdTarget.u8TimeOut = 7;
       }},
      {"empty value stops",
       {"saddr=5", "comport=", "timeout=7"},
       true,
       false,
       [](TdProgramParams& p) { p.tdTarget.u16SourceAddress = 5; }},
      {"missing equals sign stops", {"comport", "timeout=7"}, true, false, [](TdProgramParams&) {}},
      {"bad number stops",
       {"timeout=7", "baudrate=fast", "comport=4"},
       true,
       false,
       [](TdProgramParams& p) { p.tdTarget.u8TimeOut = 7; }},
      {"file type accepted", {"file_type=7"}, true, true, [](TdProgramParams& p) { p.u8FileType = 7; }},
      {"retries from 0 to 10",
       {"Retries=10", "timeout=1"},
       true,
       true,
       [](TdProgramParams& p) {
         // 10 is the highest accepted retry count; the next row shows 11 refused, and neither
         // field is set there.
         p.tdTarget.u32Retries = 10;
         p.tdTarget.u8TimeOut = 1;
       }},
      {"retries above 10 stop", {"retries=11", "timeout=1"}, true, false, [](TdProgramParams&) {}},
      {"negative retries stop",
       {"timeout=2", "retries=-1", "comport=4"},
       true,
       false,
       [](TdProgramParams& p) { p.tdTarget.u8TimeOut = 2; }},
      {"retries as a file name is a file name",
       {"local_filename=retries.bin"},
       true,
       true,
       [](TdProgramParams& p) { p.strLocalFileName = "retries.bin"; }},
      {"last occurrence wins, second equals sign cuts",
       {"comport=2", "comport=5=6", "local_filename=a=b"},
       true,
       true,
       [](TdProgramParams& p) {
         // The second comport replaces the first; the value ends at a second equals sign, so "5=6"
         // gives "5" and "a=b" gives "a".
         p.tdLine.strPort = "5";
         p.strLocalFileName = "a";
       }},
      {"a port given by its device path, kept as typed",
       {"ComPort=/dev/serial/by-id/usb-FTDI_A9X-if00"},
       true,
       true,
       [](TdProgramParams& p) { p.tdLine.strPort = "/dev/serial/by-id/usb-FTDI_A9X-if00"; }},
      {"a number after a path names the port again",
       {"comport=/dev/ttyUSB0", "comport=2"},
       true,
       true,
       [](TdProgramParams& p) { p.tdLine.strPort = "2"; }},
      {"a port that is neither number nor path stops",
       {"comport=ttyUSB0", "timeout=7"},
       true,
       false,
       [](TdProgramParams&) {}},
      {"quotes inside arguments are dropped",
       {"'comport=3'", "local_filename=it's.bin"},
       true,
       true,
       [](TdProgramParams& p) {
         // The apostrophes go before parsing: "'comport=3'" reads as comport=3, and "it's.bin"
         // becomes "its.bin".
         p.tdLine.strPort = "3";
         p.strLocalFileName = "its.bin";
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // argv[0] is the program path; the expected pieces never include it.
    std::vector<const char*> argv{"/usr/bin/velor-nms-ft"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Registers argv as the raw command line, the same path main() takes, so the split into pieces
    // is tested too.
    SetProgramArguments(static_cast<int>(argv.size()), argv.data());

    TdProgramParams params;
    // Prefilled so the check below proves vInitProgramParams resets these fields rather than
    // leaving them.
    params.tdLine.strPort = "77";  // vInitProgramParams must overwrite whatever was there
    params.strLocalFileName = "stale";
    vInitProgramParams(params);
    TdProgramParams expected;
    // An ASSERT inside the loop ends the whole test on the first row that fails here, since every
    // later row relies on a default start.
    ASSERT_EQ(params, expected);

    TStringList list;
    // The stale entry must be gone afterwards: the list is compared whole with the expected
    // pieces.
    list.Add("stale");
    // With no argument it returns false, and the parse is then skipped for that row.
    EXPECT_EQ(bGetProgramArguments(&list), c.countOk);
    // One piece per argument, apostrophes removed, case kept; never the program path.
    std::vector<String> pieces = c.pieces;
    // Rows without their own pieces expect one per argument, each with its apostrophes erased.
    if (pieces.empty()) {
      for (String a : c.args) {
        std::erase(a, '\'');
        pieces.push_back(a);
      }
    }
    EXPECT_EQ(list.Lines(), pieces);
    // Parsed only when the count was accepted; otherwise `params` must stay the default record.
    if (c.countOk) {
      EXPECT_EQ(bParseProgramParams(&list, params), c.valuesOk);
    }
    // The expected record is the defaults plus the row's changes, so a field a row leaves out must
    // keep its default.
    c.expect(expected);
    EXPECT_EQ(params, expected);
  }
}

// The NMS target's numbers (and the block size, the file type, a port number) are checked
// as typed, before anything cuts them to their field, in both tools alike: a typing error
// must not send a file to another modem.
struct RangeCase {
  std::vector<const char*> args;
  // The exact refusal text; empty when the arguments are accepted.
  String reason;    // empty: taken
  bool valuesTool;  // velor-nms-values takes these arguments too
  std::function<void(TdProgramParams&)> expect = [](TdProgramParams&) {};
};

// Each row runs through bParseProgramParams and, when `valuesTool` is set, through
// bParseValuesToolParams as well, and both must give the same verdict and text.
TEST(ProgramParams, NumbersAreCheckedAsTypedWithTheReasonInBothTools) {
  // The shared end of every refusal of a destination address above 65535, however large or however
  // written.
  const String daddr_range =
      "is out of range: a destination address is 0 to 4095, or up to 65535 with the "
      "sub-unit in its top 4 bits";
  const RangeCase cases[] = {
      {{"subunit=15", "saddr=65535", "timeout=255"},
       "",
       true,
       [](TdProgramParams& p) {
         // The top of each range is accepted: sub-unit 15, source address 65535, time-out 255.
         p.tdTarget.u8SubUnit = 15;
         p.tdTarget.u16SourceAddress = 65535;
         p.tdTarget.u8TimeOut = 255;
       }},
      {{"daddr=4095"}, "", true, [](TdProgramParams& p) { p.tdTarget.u16DestinationAddress = 4095; }},
      // The whole DestAddr, its top bits the sub-unit, whichever argument comes first.
      {{"daddr=$1005", "subunit=1"},
       "",
       true,
       [](TdProgramParams& p) {
         // $1005 holds sub-unit 1 in its top 4 bits and 5 below them; it is accepted because
         // subunit=1 matches, though given after it. With subunit=2, or with decimal 5000 (top
         // bits 1) and the default sub-unit 0, the same check refuses.
         p.tdTarget.u16DestinationAddress = 0x1005;
         p.tdTarget.u8SubUnit = 1;
       }},
      {{"daddr=00000000000000000000000000005"},
       "",
       true,
       [](TdProgramParams& p) { p.tdTarget.u16DestinationAddress = 5; }},
      {{"block_size=0xFFFF", "retries=10", "file_type=255", "comport=256"},
       "",
       false,
       [](TdProgramParams& p) {
         // Fields only the transfer tool takes, so this row skips the values tool; 0xFFFF, 10, 255
         // and port 256 are each the top of their range.
         p.u16BlockSize = 0xFFFF;
         p.tdTarget.u32Retries = 10;
         p.u8FileType = 255;
         p.tdLine.strPort = "256";
       }},
      {{"subunit=17"}, "subunit=17 is out of range: a sub-unit is 0 to 15", true},
      {{"SubUnit=-1"}, "subunit=-1 is out of range: a sub-unit is 0 to 15", true},
      {{"daddr=5000"},
       "daddr=5000 is out of range: a destination address is 0 to 4095; its top 4 bits (1) are not the sub-unit (0)",
       true},
      {{"subunit=2", "daddr=$1005"},
       "daddr=$1005 is out of range: a destination address is 0 to 4095; its top 4 bits (1) are not the sub-unit (2)",
       true},
      {{"daddr=65536"}, "daddr=65536 " + daddr_range, true},
      {{"daddr=4294967297"}, "daddr=4294967297 " + daddr_range, true},
      {{"daddr=$100000001"}, "daddr=$100000001 " + daddr_range, true},
      {{"daddr=123456789012345678901234567890"}, "daddr=123456789012345678901234567890 " + daddr_range, true},
      {{"saddr=65536"}, "saddr=65536 is out of range: a source address is 0 to 65535", true},
      {{"saddr=$FFFFFFFF"}, "saddr=$FFFFFFFF is out of range: a source address is 0 to 65535", true},
      {{"timeout=300"}, "timeout=300 is out of range: a time-out is 0 to 255 seconds", true},
      {{"timeout=fast"}, "timeout=fast is no number: a time-out is 0 to 255 seconds", true},
      {{"block_size=65536"}, "block_size=65536 is out of range: a block size is 0 to 65535", false},
      {{"retries=11"}, "retries=11 is out of range: the retries are 0 to 10", false},
      {{"file_type=256"}, "file_type=256 is out of range: a file type is 0 to 255", false},
      {{"comport=257"}, "comport=257 is out of range: a port number is 1 to 256", false},
  };
  for (const RangeCase& c : cases) {
    String text;
    for (const char* a : c.args) text += String(a) + " ";
    SCOPED_TRACE(text);
    TStringList list;
    // The list is filled directly, skipping the command-line split, so only the parse is under
    // test.
    for (const char* a : c.args) list.Add(a);
    TdProgramParams params;
    // Prefilled so the check below proves the reason is replaced, and emptied on success.
    String reason = "stale";
    EXPECT_EQ(bParseProgramParams(&list, params, reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
    TdProgramParams expected;
    c.expect(expected);
    // The record is compared only when accepted; a refused row makes no promise about its fields.
    if (c.reason.empty()) {
      EXPECT_EQ(params, expected);
    }
    if (!c.valuesTool) continue;

    // Adds an action after the range arguments so the values tool has one; any refusal must still
    // come from the numbers before it.
    list.Add("action=ids");
    TdValuesToolParams values;
    String error;
    // The values tool must refuse with exactly the same text as the transfer tool.
    EXPECT_EQ(bParseValuesToolParams(list, values, error), c.reason.empty());
    EXPECT_EQ(error, c.reason);
    if (!c.reason.empty()) continue;
    // Only the target fields are shared between the two records, so only they are compared.
    EXPECT_EQ(values.tdTarget.u16SourceAddress, expected.tdTarget.u16SourceAddress);
    EXPECT_EQ(values.tdTarget.u16DestinationAddress, expected.tdTarget.u16DestinationAddress);
    EXPECT_EQ(values.tdTarget.u8SubUnit, expected.tdTarget.u8SubUnit);
    EXPECT_EQ(values.tdTarget.u8TimeOut, expected.tdTarget.u8TimeOut);
  }
}

// Unknown names, missing values and ports that are no port say why too.
TEST(ProgramParams, EveryRefusalSaysWhy) {
  // Each argument alone must be refused, and the reason must name it and say why.
  for (const auto& [argument, expected] : std::initializer_list<std::pair<const char*, const char*>>{
           {"speed=9", "'speed=9' is no argument"},
           {"comport", "'comport' gives no value"},
           {"baudrate=fast", "baudrate=fast is no number"},
           {"baudrate=12345",
            "Baud rate 12345 cannot be set; the rates are 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, "
            "57600, 115200, 128000, 256000 bit/s (or their index 0 to 11)"},
           {"comport=ttyUSB0",
            "comport=ttyUSB0: unknown port 'ttyUSB0': give a number (COM<n>), a device path such "
            "as /dev/ttyUSB0, tcp://HOST:PORT or rfc2217://HOST:PORT"},
       }) {
    TStringList list;
    list.Add(argument);
    TdProgramParams params;
    String reason;
    // Streams the argument into the failure message, so a failing row says which one it was.
    EXPECT_FALSE(bParseProgramParams(&list, params, reason)) << argument;
    EXPECT_EQ(reason, expected);
  }
}

// A trailing blank that does reach the parser fails the conversion and ends the parse.
TEST(ProgramParams, TrailingBlankFailsTheNumber) {
  // Filled directly, so the trailing blank reaches the parser instead of being cut by the
  // command-line split.
  TStringList list;
  list.Add("comport=3 ");
  list.Add("saddr=4");
  TdProgramParams params;
  vInitProgramParams(params);
  // "comport=3 " fails its conversion and ends the parse, so saddr=4 is never read and the record
  // stays default.
  EXPECT_FALSE(bParseProgramParams(&list, params));
  EXPECT_EQ(params, TdProgramParams());
  // A null list is refused by both calls.
  EXPECT_FALSE(bParseProgramParams(nullptr, params));
  EXPECT_FALSE(bGetProgramArguments(nullptr));
}

TEST(ProgramParams, UsageTextByteForByte) {
  // Forty dashes frame the title and end the text; the assertion below guards that count.
  const String dashes = "----------------------------------------";
  const String expected =
      dashes + "Velor NMS File Transfer v1.06.0" + dashes +
      "\r\nUsage:\r\n"
      "<PROGRAM NAME> 'local_filename=<FILE NAME>' 'remote_filename=<REMOTE FILE NAME>' 'block_size=<BLOCK SIZE>' "
      "'comport=<PORT>' 'baudrate=<BAUD RATE>' 'saddr=<SOURCE ADDR>' 'daddr=<DEST ADDR>' 'subunit=<SUB UNIT>' "
      "'timeout=<TIME OUT>'\r\n\r\n"
      "// Must be given\r\n"
      "'local_filename=<FILE NAME>'\r\n\r\n"
      "// If not given file the name portion of local_filename is used.\r\n"
      "'remote_filename=<REMOTE FILE NAME>'\r\n\r\n"
      "// Without this program will ask MAX_BLOCK_SIZE from device.\r\n"
      "'block_size=<BLOCK SIZE>'\r\n\r\n"
      "// Default is 1.\r\n"
      "'comport=<PORT>'\r\n\r\n"
      "// Default is 115200.\r\n"
      "'baudrate=<BAUD RATE>'\r\n"
      "// Default is 0.\r\n"
      "'saddr=<SOURCE ADDR>'\r\n"
      "// Default is 0.\r\n"
      "'daddr=<DEST ADDR>'\r\n"
      "// Default is 0\r\n"
      "'subunit=<SUB UNIT>'\r\n"
      "// Seconds. Default is 5.\r\n"
      "'timeout=<TIME OUT>'\r\n" +
      dashes;
  ASSERT_EQ(dashes.size(), 40u);
  EXPECT_EQ(strGetUsageText(), expected);

  testing::internal::CaptureStdout();
  // vPrintUsage must write exactly the same text to stdout, with no added newline.
  vPrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(ProgramParams, HelpIsTheUsageTextThenTheAddedArguments) {
  const String usage = strGetUsageText();
  const String help = strGetHelpText();
  ASSERT_GT(help.size(), usage.size());
  // The help text starts with the usage text byte for byte, and the added arguments follow it.
  EXPECT_EQ(help.substr(0, usage.size()), usage);
  EXPECT_EQ(help.substr(usage.size()),
            "\r\n\r\n"
            "// Added arguments.\r\n"
            "// The port may also be a device path (/dev/ttyUSB0, /dev/serial/by-id/...),\r\n"
            "// or a port of a serial device server: raw TCP, or Telnet with RFC 2217.\r\n"
            "'comport=<DEVICE PATH>'\r\n"
            "'comport=tcp://<HOST>:<PORT>'\r\n"
            "'comport=rfc2217://<HOST>:<PORT>'\r\n\r\n"
            "// Extra tries, 0 to 10, of an exchange that got no usable answer. Default is 0.\r\n"
            "'retries=<RETRIES>'\r\n"
            "----------------------------------------\r\n");
}

}  // namespace
