// The line settings: the parity letters, the checks and their reasons, the XML form the port
// and the studio share, and that an open applies the framing, not only the rate.
#include <gtest/gtest.h>
#include <termios.h>

#include <vector>

#include "comm/TCommPort.h"
#include "comm/TLineSettings.h"
#include "storage/TXMLNode.h"
#include "support/Pty.h"

namespace {

// Flattens a node's attributes into "Name=Value" strings in their stored order, so one EXPECT_EQ
// compares both the values and the order in which they were written.
std::vector<String> Attributes(const TXMLNode& node) {
  std::vector<String> lines;
  for (Uint32 i = 0; i < node.u32GetAttributeCount(); ++i)
    lines.push_back(node.AttributeList.pGetData(i)->Name + "=" + node.AttributeList.pGetData(i)->Value);
  return lines;
}

// A full set of settings used by the round-trip and port tests. The default rate is 115200 (the
// last port check reads it back), so a rate of 19200 here shows whether the rate was really
// carried over.
TdLineSettings tdOtherLine() {
  TdLineSettings line;
  line.strPort = "/dev/ttyS2";
  line.u32BaudRate = 19200;
  line.u8DataBits = 7;
  line.tdParity = pbEven;
  line.tdStopBits = sbTwo;
  line.tdFlowControl = fcHardware;
  line.tdRtsControl = rtsHandshake;
  line.tdDtrControl = dtrEnable;
  return line;
}

// Each letter must map both ways, and its lower-case form must be read too: letter - 'A' + 'a'
// turns 'E' (69) into 'e' (101).
TEST(LineSettings, ParityLettersBothWays) {
  const std::pair<char, TdParityBits> letters[] = {
      {'N', pbNoParity}, {'O', pbOdd}, {'E', pbEven}, {'M', pbMark}, {'S', pbSpace}};
  for (const auto& [letter, parity] : letters) {
    EXPECT_EQ(TdLineSettings::cGetParityLetter(parity), letter);
    TdParityBits read = pbMark;
    EXPECT_TRUE(TdLineSettings::bGetParityFromLetter(letter, read));
    EXPECT_EQ(read, parity);
    read = pbMark;
    EXPECT_TRUE(TdLineSettings::bGetParityFromLetter(static_cast<char>(letter - 'A' + 'a'), read));
    EXPECT_EQ(read, parity);
  }
  // An unknown letter returns false and leaves the output as it was; an enum value outside the
  // five gives '?'.
  TdParityBits untouched = pbOdd;
  EXPECT_FALSE(TdLineSettings::bGetParityFromLetter('X', untouched));
  EXPECT_EQ(untouched, pbOdd);
  EXPECT_EQ(TdLineSettings::cGetParityLetter(static_cast<TdParityBits>(9)), '?');
}

// strCheck returns an empty text for valid settings and otherwise a reason that names the setting
// and its allowed range. A port may be a number from 1 to 256, COMn, a device path or a tcp
// address; "257" fails only because it is above 256.
TEST(LineSettings, ChecksNameTheSettingAndItsRange) {
  const auto with = [](auto change) {
    TdLineSettings line;
    change(line);
    return line.strCheck();
  };
  EXPECT_EQ(TdLineSettings().strCheck(), "");
  EXPECT_EQ(tdOtherLine().strCheck(), "");
  EXPECT_EQ(with([](TdLineSettings& l) { l.strPort = "COM3"; }), "");
  EXPECT_EQ(with([](TdLineSettings& l) { l.u32BaudRate = 9; }), "");  // a rate's index
  EXPECT_EQ(with([](TdLineSettings& l) { l.strPort = "tcp://modem:4001"; }), "");
  EXPECT_EQ(with([](TdLineSettings& l) { l.strPort = "257"; }), "comport=257: port number 257 is not from 1 to 256");
  EXPECT_EQ(with([](TdLineSettings& l) { l.strPort = ""; }), "comport=: no port is given");
  EXPECT_NE(with([](TdLineSettings& l) { l.strPort = "ttyUSB0"; }).find("unknown port 'ttyUSB0'"), String::npos);
  EXPECT_NE(with([](TdLineSettings& l) { l.u32BaudRate = 12345; }).find("Baud rate 12345 cannot be set"), String::npos);
  EXPECT_EQ(with([](TdLineSettings& l) { l.u8DataBits = 4; }), "data bits 4 are not from 5 to 8");
  EXPECT_EQ(with([](TdLineSettings& l) { l.u8DataBits = 9; }), "data bits 9 are not from 5 to 8");
  EXPECT_EQ(with([](TdLineSettings& l) { l.tdParity = static_cast<TdParityBits>(5); }),
            "parity 5 is none of N, O, E, M, S");
  EXPECT_EQ(with([](TdLineSettings& l) { l.tdStopBits = static_cast<TdStopBits>(3); }),
            "stop bits 3 are not 1, 1.5 or 2");
  EXPECT_EQ(with([](TdLineSettings& l) { l.tdFlowControl = static_cast<TdFlowControl>(3); }),
            "flow control 3 is none of none (0), hardware (1), software (2)");
}

// A plain number or COMn gives that number, and /dev/ttyS<n> gives n+1 (ttyS2 gives 3). Other
// paths, tcp addresses and "0" fall back to 1.
TEST(LineSettings, ComNumberForReadersThatKnowOnlyComPort) {
  const std::pair<const char*, unsigned> cases[] = {
      {"3", 3}, {"COM12", 12}, {"/dev/ttyS0", 1}, {"/dev/ttyS2", 3}, {"/dev/ttyUSB0", 1}, {"tcp://h:1", 1}, {"0", 1}};
  for (const auto& [port, number] : cases) {
    TdLineSettings line;
    line.strPort = port;
    EXPECT_EQ(line.uGetComNumber(), number) << port;
  }
}

// vWriteXml writes ten attributes in a fixed order, with PORT last. Even parity is written twice:
// PARITY=1 marks that parity is on, and PARITY_BITS=2 gives its kind.
TEST(LineSettings, XmlRoundTripAndThePortsNineAttributes) {
  TXMLNode node;
  tdOtherLine().vWriteXml(&node);
  const std::vector<String> expected = {"COM_PORT=3",    "BAUDRATE=19200", "RTS_CONTROL=2",  "DTR_CONTROL=1",
                                        "BYTE_SIZE=7",   "STOP_BITS=2",    "FLOW_CONTROL=1", "PARITY=1",
                                        "PARITY_BITS=2", "PORT=/dev/ttyS2"};
  EXPECT_EQ(Attributes(node), expected);
  TdLineSettings read;
  std::vector<TdLineSettingFault> faults;
  EXPECT_TRUE(read.bReadXml(&node, faults));
  EXPECT_TRUE(faults.empty());
  EXPECT_EQ(read, tdOtherLine());

  // vWritePortAttributes writes the same attributes without PORT. Reading that form back has only
  // COM_PORT to go on, so the port becomes "3".
  TXMLNode nine;
  tdOtherLine().vWritePortAttributes(&nine);
  EXPECT_EQ(Attributes(nine), std::vector<String>(expected.begin(), expected.end() - 1));
  // Without PORT the COM number names the port.
  read = TdLineSettings();
  EXPECT_TRUE(read.bReadXml(&nine, faults));
  EXPECT_EQ(read.strPort, "3");
}

// Each case holds one faulty attribute next to one good one. bReadXml must return false and report
// exactly one fault, and rfind(c.fault, 0) == 0 checks that the description starts with the
// expected text.
TEST(LineSettings, FaultyAttributesKeepTheSettingAndSayWhy) {
  struct Case {
    const char* name;
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"BAUDRATE", "fast", "BAUDRATE \"fast\" is not a number from 0 to 4000000, 115200 is used"},
      {"BAUDRATE", "300", "BAUDRATE 300 is no rate the port offers, 9600 is used"},
      {"BYTE_SIZE", "9", "BYTE_SIZE \"9\" is not a number from 5 to 8, 8 is used"},
      {"STOP_BITS", "3", "STOP_BITS \"3\" is not a number from 0 to 2, 0 is used"},
      {"PARITY_BITS", "-1", "PARITY_BITS \"-1\" is not a number from 0 to 4, 0 is used"},
      {"FLOW_CONTROL", "x", "FLOW_CONTROL \"x\" is not a number from 0 to 2, 0 is used"},
      {"COM_PORT", "300", "COM_PORT \"300\" is not a number from 1 to 256, 1 is used"},
      {"PORT", "ttyUSB0", "PORT \"ttyUSB0\" is no port (unknown port 'ttyUSB0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TXMLNode node;
    node.AddAttribute(c.name, c.text);
    // Beside it one good attribute, which is taken.
    const bool size = String(c.name) == "BYTE_SIZE";
    node.AddAttribute(size ? "PARITY_BITS" : "BYTE_SIZE", size ? "2" : "7");
    TdLineSettings read;
    std::vector<TdLineSettingFault> faults;
    EXPECT_FALSE(read.bReadXml(&node, faults));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].strDescribe().rfind(c.fault, 0), 0u) << faults[0].strDescribe();
    // The faulty one kept (an unknown rate takes the port's fallback), the good one taken.
    TdLineSettings expected;
    if (size)
      expected.tdParity = pbEven;
    else
      expected.u8DataBits = 7;
    // 300 is a valid number but no rate the port offers, so the field takes the port's fallback of
    // 9600 instead of keeping its default.
    if (String(c.name) == "BAUDRATE" && String(c.text) == "300") expected.u32BaudRate = 9600;
    EXPECT_EQ(read, expected);
  }
}

// bApplyLineSettings pushes every setting into the port and tdGetLineSettings reads them back;
// equality with tdOtherLine shows that no field is lost on the way.
TEST(LineSettings, ThePortTakesAndGivesEverySetting) {
  TCommPort port(nullptr);
  String reason;
  ASSERT_TRUE(bApplyLineSettings(port, tdOtherLine(), reason)) << reason;
  EXPECT_EQ(port.GetPortAddress().strGetName(), "/dev/ttyS2");
  EXPECT_EQ(port.tdGetBaudRate(), br19200);
  EXPECT_EQ(port.tdGetByteSize(), bs7);
  EXPECT_EQ(port.tdGetParityBits(), pbEven);
  EXPECT_TRUE(port.bGetParity());
  EXPECT_EQ(port.tdGetStopBits(), sbTwo);
  EXPECT_EQ(port.tdGetFlowControl(), fcHardware);
  EXPECT_EQ(port.tdGetDTRControl(), dtrEnable);
  EXPECT_EQ(tdGetLineSettings(port), tdOtherLine());

  TdLineSettings com = TdLineSettings();
  com.strPort = "COM5";
  // A COMn port name is mapped to the port's COM enum, and reading it back gives the bare number
  // "5", not "COM5".
  ASSERT_TRUE(bApplyLineSettings(port, com, reason));
  EXPECT_EQ(port.tdGetComPort(), cpCOM05);
  EXPECT_EQ(tdGetLineSettings(port).strPort, "5");

  // A port text that names no port changes nothing.
  TdLineSettings bad = tdOtherLine();
  bad.strPort = "nowhere";
  bad.u32BaudRate = 57600;
  // The rate still reads 115200 from the COM5 apply, not 57600. This shows that a rejected port
  // name stops the whole apply before any field is changed.
  EXPECT_FALSE(bApplyLineSettings(port, bad, reason));
  EXPECT_NE(reason.find("unknown port 'nowhere'"), String::npos);
  EXPECT_EQ(port.tdGetBaudRate(), br115200);
}

// A pseudo-terminal keeps only part of the framing (the kernel forces 8 bits without parity
// on it), but the stop bits and the rate reach the device; the port holds the rest.
TEST(LineSettings, TheOpenAppliesTheFraming) {
  // The pseudo-terminal's slave end stands in for a device. The settings are compared on the port
  // object, and the stop bits are checked through tcgetattr on the slave, the one framing bit the
  // kernel keeps there.
  velor_test::TPty pty;
  TdLineSettings line;
  line.strPort = pty.strSlaveName();
  line.u32BaudRate = 57600;
  line.u8DataBits = 7;
  line.tdParity = pbOdd;
  line.tdStopBits = sbTwo;
  TCommPort port(nullptr);
  ASSERT_TRUE(bOpenPortFromSettings(port, line));
  EXPECT_EQ(tdGetLineSettings(port), line);
  termios tio{};
  ASSERT_EQ(::tcgetattr(pty.iSlave(), &tio), 0);
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  port.Close();
}

}  // namespace
