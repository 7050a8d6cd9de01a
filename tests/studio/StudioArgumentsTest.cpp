// The studio's command line: the transfer tool's arguments preset the port settings and the
// transfer page, read as the tool reads them.
#include <gtest/gtest.h>

#include "studio/core/StudioPortSetup.h"

namespace {

// The arguments are read as the tool writes them: a quoted argument counts ('comport=3'), keys
// match in any case (SADDR), and numbers may be "$" hex, "0x" hex or decimal, so "$10" gives 16
// and "0x20" gives 32.
TEST(StudioArgumentsTest, TheToolsArgumentsPresetThePortAndThePage) {
  TdPortSetup setup;
  // Set before parsing so the test can show that a field no argument names keeps its value.
  setup.tdTarget.u8SubUnit = 7;
  TdTransferPresets transfer;
  String error;
  ASSERT_TRUE(bParseStudioArguments(
      {"'comport=3'", "baudrate=9", "SADDR=$10", "daddr=0x20", "timeout=9", "retries=2", "local_filename=/tmp/Fw.bin",
       "remote_filename=fw.bin", "block_size=100", "nms_file=/tmp/Velor NMS.ID"},
      setup, transfer, error))
      << error;
  EXPECT_EQ(setup.tdLine.strPort, "3") << "a COM number, as the port settings take it";
  EXPECT_EQ(setup.tdLine.u32BaudRate, 115200u) << "a rate index, as the tool reads it";
  EXPECT_EQ(setup.tdTarget.u16SourceAddress, 16u);
  EXPECT_EQ(setup.tdTarget.u16DestinationAddress, 32u);
  EXPECT_EQ(setup.tdTarget.u8SubUnit, 7u) << "what is not given stays";
  EXPECT_EQ(setup.tdTarget.u8TimeOut, 9u);
  EXPECT_EQ(setup.tdTarget.u32Retries, 2u);
  EXPECT_EQ(transfer.strLocalFileName, "/tmp/Fw.bin");
  // The remote name is expected in capitals: "fw.bin" is stored as "FW.BIN".
  EXPECT_EQ(transfer.strRemoteFileName, "FW.BIN");
  EXPECT_EQ(transfer.i32BlockSize, 100);
  EXPECT_EQ(transfer.strDefinitionFile, "/tmp/Velor NMS.ID") << "a path as it is written";

  // The same set-up is parsed again for each port form, so each later comport replaces the one
  // before it; device paths and network addresses are kept as written.
  for (const char* port : {"/dev/ttyUSB1", "tcp://modem.local:4001", "rfc2217://[::1]:2217"}) {
    ASSERT_TRUE(bParseStudioArguments({String("comport=") + port}, setup, transfer, error)) << error;
    EXPECT_EQ(setup.tdLine.strPort, port);
  }
}

// The destination as the tool reads it: its top 4 bits may be the sub-unit the studio will
// use (given anywhere on the line, or saved), which the set-up keeps in its own field.
TEST(StudioArgumentsTest, ADestinationReachesTheStationItNamesOrIsRefused) {
  struct Case {
    std::vector<String> arguments;
    unsigned savedSubUnit;
    const char* error;  // empty: taken as destination 5, sub-unit 1
  };
  for (const Case& c : {
           // "$1005" is 0x1005 = 4101: top 4 bits 1 (the sub-unit) and low 12 bits 5. It is taken
           // whether subunit=1 comes before or after it, or only from the saved sub-unit. 5000 is
           // 0x1388, whose top bits (1) do not match sub-unit 0, and 4294967297 is past 65535.
           Case{{"daddr=$1005", "subunit=1"}, 0, ""},
           Case{{"subunit=1", "daddr=4101"}, 0, ""},
           Case{{"daddr=$1005"}, 1, ""},
           Case{{"daddr=5000"},
                0,
                "daddr=5000 is out of range: a destination address is 0 to 4095; its top 4 bits (1) are not the "
                "sub-unit (0)"},
           Case{{"daddr=4294967297", "subunit=1"},
                0,
                "daddr=4294967297 is out of range: a destination address is 0 to 4095, or up to 65535 with the "
                "sub-unit in its top 4 bits"},
           Case{{"subunit=17"}, 1, "subunit=17 is out of range: a sub-unit is 0 to 15"},
       }) {
    SCOPED_TRACE(c.arguments.front());
    TdPortSetup setup;
    setup.tdTarget.u8SubUnit = c.savedSubUnit;
    TdTransferPresets transfer;
    String error;
    // A case with no error text must parse; any other case must fail with exactly that text.
    EXPECT_EQ(bParseStudioArguments(c.arguments, setup, transfer, error), !*c.error);
    EXPECT_EQ(error, c.error);
    if (*c.error) continue;
    EXPECT_EQ(setup.tdTarget.u16DestinationAddress, 5u);
    EXPECT_EQ(setup.tdTarget.u8SubUnit, 1u);
  }
}

TEST(StudioArgumentsTest, WhatTheToolRefusesTheStudioRefusesByName) {
  for (const char* bad : {"retries=11", "comport=ttyUSB0", "baudrate=12345", "timeout=", "speed=9600", "file_type=1"}) {
    TdPortSetup setup;
    TdTransferPresets transfer;
    String error;
    EXPECT_FALSE(bParseStudioArguments({bad}, setup, transfer, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    // A refused argument must leave the whole set-up at its defaults, with nothing half applied.
    EXPECT_EQ(setup, TdPortSetup()) << bad;
  }
}

}  // namespace
