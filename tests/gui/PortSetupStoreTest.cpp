// The port settings file: what it holds, that the serial port reads its line settings, and
// what a damaged file or a failed save leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/VelorBase.h"
#include "comm/TCommPort.h"
#include "gui/TPortSetupStore.h"
#include "storage/TXMLFile.h"
#include "support/TempFolder.h"

namespace {

// Every line and target field gets a value the tests compare after a round trip; 4095 is the
// largest 12-bit destination and 10 the most retries, since the damaged-file cases reject 5000 and
// 11.
TdPortSetup tdOtherSetup() {
  TdPortSetup setup;
  setup.tdLine.strPort = "/dev/ttyS2";
  setup.tdLine.u32BaudRate = 19200;
  setup.tdLine.u8DataBits = 7;
  setup.tdLine.tdParity = pbEven;
  setup.tdLine.tdStopBits = sbTwo;
  setup.tdTarget.u16SourceAddress = 12;
  setup.tdTarget.u16DestinationAddress = 4095;
  setup.tdTarget.u8SubUnit = 3;
  setup.tdTarget.u8TimeOut = 9;
  setup.tdTarget.u32Retries = 10;
  return setup;
}

// Binary mode writes the text byte for byte, so the CRLF line ends and the garbage case's zero
// byte reach the file unchanged.
void vWriteText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Wraps the given child nodes in the studio's root node and PORT_SETTINGS, with CRLF line ends
// like the saved file in the format test.
std::string strSettings(const std::string& attributes) {
  return "<VELOR_NMS_STUDIO>\r\n<PORT_SETTINGS>\r\n" + attributes + "</PORT_SETTINGS>\r\n</VELOR_NMS_STUDIO>\r\n";
}

TEST(PortSetupStore, SavedSettingsComeBackAndThePortReadsItsLineSettings) {
  velor_test::TTempFolder folder;
  const std::string file = folder / "config/velor-nms/studio.xml";  // the folders are made
  std::string error;
  // The store has to create the missing config/velor-nms folders itself before it writes.
  ASSERT_TRUE(TPortSetupStore(file).bSave(tdOtherSetup(), error)) << error;

  TdPortSetup loaded;
  EXPECT_TRUE(TPortSetupStore(file).bLoad(loaded, error));
  EXPECT_EQ(error, "");
  // A load that succeeds leaves the error text empty.
  EXPECT_EQ(loaded, tdOtherSetup());

  // The serial port's own reader takes the same node: COM3 is /dev/ttyS2.
  TXMLFile document;
  document.LoadFromFile(file);
  TCommPort port(nullptr);
  // The port reads the same PORT_SETTINGS node the store wrote.
  port.SetSaveData(document.FindNode("PORT_SETTINGS", false));
  EXPECT_EQ(port.tdGetComPort(), cpCOM03);
  EXPECT_EQ(port.tdGetBaudRate(), br19200);
  EXPECT_EQ(port.tdGetByteSize(), bs7);
  EXPECT_EQ(port.tdGetStopBits(), sbTwo);
  EXPECT_EQ(port.tdGetParityBits(), pbEven);

  // A second save replaces the node and keeps what else the file holds.
  document.FindNode("VELOR_NMS_STUDIO", false)->AddNode("RECENT_FILES")->AddAttribute("FILE", "/tmp/a.bin");
  // The document now holds a RECENT_FILES node that the store did not write, so the next save must
  // keep it.
  document.SaveToFile(file);
  TdPortSetup defaults;
  // Saving defaults over the file replaces the whole PORT_SETTINGS node instead of adding a second
  // one.
  ASSERT_TRUE(TPortSetupStore(file).bSave(defaults, error)) << error;
  ASSERT_TRUE(TPortSetupStore(file).bLoad(loaded, error));
  EXPECT_EQ(loaded, defaults);
  document.LoadFromFile(file);
  const TXMLNode* recent = document.FindNode("RECENT_FILES", false);
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->strGetAttributeValue("FILE", ""), "/tmp/a.bin");
  // A save always writes all 15 settings, the same names the format test lists in order.
  EXPECT_EQ(document.FindNode("PORT_SETTINGS", false)->u32GetAttributeCount(), 15u);
}

// A file as the studio has written it so far, byte for byte: every setting comes back, the
// studio's other nodes stay, and a save writes the same attributes in the same order.
TEST(PortSetupStore, ASettingsFileOfTodaysFormatLoads) {
  // Both COM_PORT 3 and PORT /dev/ttyS2 are present, and PARITY_BITS 2 loads as pbEven, matching
  // tdOtherSetup.
  const std::string today =
      "<VELOR_NMS_STUDIO>\r\n<PORT_SETTINGS>\r\n<COM_PORT>3</COM_PORT>\r\n<BAUDRATE>19200</BAUDRATE>\r\n"
      "<RTS_CONTROL>0</RTS_CONTROL>\r\n<DTR_CONTROL>0</DTR_CONTROL>\r\n<BYTE_SIZE>7</BYTE_SIZE>\r\n"
      "<STOP_BITS>2</STOP_BITS>\r\n<FLOW_CONTROL>0</FLOW_CONTROL>\r\n<PARITY>1</PARITY>\r\n"
      "<PARITY_BITS>2</PARITY_BITS>\r\n<PORT>/dev/ttyS2</PORT>\r\n<SOURCE_ADDRESS>12</SOURCE_ADDRESS>\r\n"
      "<DESTINATION_ADDRESS>4095</DESTINATION_ADDRESS>\r\n<SUB_UNIT>3</SUB_UNIT>\r\n<TIMEOUT>9</TIMEOUT>\r\n"
      "<RETRIES>10</RETRIES>\r\n</PORT_SETTINGS>\r\n<RECENT_FILES>\r\n<FILE>/tmp/a.bin</FILE>\r\n"
      "</RECENT_FILES>\r\n</VELOR_NMS_STUDIO>\r\n";
  velor_test::TTempFolder folder;
  const std::string file = folder / "studio.xml";
  vWriteText(file, today);
  TdPortSetup loaded;
  std::string error;
  ASSERT_TRUE(TPortSetupStore(file).bLoad(loaded, error)) << error;
  EXPECT_EQ(loaded, tdOtherSetup());

  // Saving the loaded setup rewrites the file, so the checks below see what the store writes
  // rather than what the test wrote.
  ASSERT_TRUE(TPortSetupStore(file).bSave(loaded, error)) << error;
  TXMLFile document;
  document.LoadFromFile(file);
  const TXMLNode* node = document.FindNode("PORT_SETTINGS", false);
  ASSERT_NE(node, nullptr);
  const char* names[] = {"COM_PORT",    "BAUDRATE",  "RTS_CONTROL",    "DTR_CONTROL",
                         "BYTE_SIZE",   "STOP_BITS", "FLOW_CONTROL",   "PARITY",
                         "PARITY_BITS", "PORT",      "SOURCE_ADDRESS", "DESTINATION_ADDRESS",
                         "SUB_UNIT",    "TIMEOUT",   "RETRIES"};
  ASSERT_EQ(node->u32GetAttributeCount(), std::size(names));
  // Checks the order of the attributes as well as their names, by index into the node's attribute
  // list.
  for (Uint32 i = 0; i < node->u32GetAttributeCount(); ++i) EXPECT_EQ(node->AttributeList.pGetData(i)->Name, names[i]);
  EXPECT_NE(document.FindNode("RECENT_FILES", false), nullptr);
  TdPortSetup again;
  ASSERT_TRUE(TPortSetupStore(file).bLoad(again, error)) << error;
  EXPECT_EQ(again, loaded);
}

// The node comes from TCommPort's own writer, which is not the store's.
TEST(PortSetupStore, APortsOwnSaveDataLoadsWithItsComNumber) {
  velor_test::TTempFolder folder;
  TCommPort port(nullptr);
  port.vSetComPort(cpCOM05);
  port.vSetBaudRate(br57600);
  TXMLFile document;
  port.GetSaveData(document.AddNode("VELOR_NMS_STUDIO")->AddNode("PORT_SETTINGS"));
  document.SaveToFile(folder / "studio.xml");

  TdPortSetup loaded;
  std::string error;
  EXPECT_TRUE(TPortSetupStore(folder / "studio.xml").bLoad(loaded, error)) << error;
  // With no PORT path in the node, the COM number comes back as the port text, so COM 5 becomes
  // "5".
  EXPECT_EQ(loaded.tdLine.strPort, "5");
  EXPECT_EQ(loaded.tdLine.u32BaudRate, 57600u);
  // The destination comes back as the default.
  EXPECT_EQ(loaded.tdTarget.u16DestinationAddress, TdPortSetup().tdTarget.u16DestinationAddress);
}

TEST(PortSetupStore, NoFileIsTheFirstStart) {
  velor_test::TTempFolder folder;
  TdPortSetup loaded = tdOtherSetup();
  std::string error = "stale";
  // A missing file counts as success: the setup is reset to defaults and the stale error text is
  // cleared.
  EXPECT_TRUE(TPortSetupStore(folder / "studio.xml").bLoad(loaded, error));
  EXPECT_EQ(loaded, TdPortSetup());
  EXPECT_EQ(error, "");
}

// One damaged file: its bytes, a piece of text its error must contain, and the setup bLoad must
// leave.
struct DamagedCase {
  const char* name;
  std::string text;
  const char* fault;  // in the error text
  TdPortSetup expected;
};

// Only the faulty field falls back, so bad_baud keeps every other value of tdOtherSetup and
// changes just the rate.
TEST(PortSetupStore, DamagedFilesGiveDefaultsAndSayWhy) {
  TdPortSetup bad_baud = tdOtherSetup();
  bad_baud.tdLine.u32BaudRate = TdPortSetup().tdLine.u32BaudRate;
  TdPortSetup unknown_rate = tdOtherSetup();
  unknown_rate.tdLine.u32BaudRate = 9600;  // as the tools read an unknown rate
  TdPortSetup bad_retries = tdOtherSetup();
  bad_retries.tdTarget.u32Retries = 0;
  auto attributes = [](const std::string& baud, const std::string& retries) {
    return "<COM_PORT>3</COM_PORT>\r\n<BAUDRATE>" + baud +
           "</BAUDRATE>\r\n<BYTE_SIZE>7</BYTE_SIZE>\r\n<STOP_BITS>2</STOP_BITS>\r\n<PARITY_BITS>2</PARITY_BITS>\r\n"
           "<PORT>/dev/ttyS2</PORT>\r\n<SOURCE_ADDRESS>12</SOURCE_ADDRESS>\r\n"
           "<DESTINATION_ADDRESS>4095</DESTINATION_ADDRESS>\r\n<SUB_UNIT>3</SUB_UNIT>\r\n<TIMEOUT>9</TIMEOUT>\r\n"
           "<RETRIES>" +
           retries + "</RETRIES>\r\n";
  };
  // An address or sub-unit the frame cannot carry would reach another station if it were cut.
  TdPortSetup bad_target = tdOtherSetup();
  // An out-of-range destination and sub-unit both load as 0 rather than being cut to fit.
  bad_target.tdTarget.u16DestinationAddress = 0;
  bad_target.tdTarget.u8SubUnit = 0;
  String beyond_target = strSettings(attributes("19200", "10"));
  // Replaces the six characters ">4095<" with ">5000<"; the next line turns ">3<" into ">16<",
  // giving <SUB_UNIT>16</SUB_UNIT>.
  beyond_target.replace(beyond_target.find(">4095<"), 6, ">5000<");
  beyond_target.replace(beyond_target.find(">3</SUB"), 3, ">16<");
  // The last two cases share one file, so a single error text has to name both faults.
  const DamagedCase cases[] = {
      {"binary garbage", std::string("\x00\xff\x13<<>>\x01garbage\n\n\xfe", 17), "holds no port settings",
       TdPortSetup()},
      {"other document", "<VALUES>\r\n<A>1</A>\r\n</VALUES>\r\n", "holds no port settings", TdPortSetup()},
      {"baud rate not a number", strSettings(attributes("fast", "10")), "BAUDRATE \"fast\"", bad_baud},
      {"unknown baud rate", strSettings(attributes("300", "10")), "BAUDRATE 300", unknown_rate},
      {"retries out of range", strSettings(attributes("19200", "11")), "RETRIES \"11\"", bad_retries},
      {"destination beyond 12 bits", beyond_target, "DESTINATION_ADDRESS \"5000\" is not a number from 0 to 4095",
       bad_target},
      {"sub-unit beyond 4 bits", beyond_target, "SUB_UNIT \"16\" is not a number from 0 to 15", bad_target},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new folder, so no file is left over from an earlier case.
    velor_test::TTempFolder folder;
    vWriteText(folder / "studio.xml", c.text);
    TdPortSetup loaded;
    std::string error;
    EXPECT_FALSE(TPortSetupStore(folder / "studio.xml").bLoad(loaded, error));
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    // Every error names the file it came from.
    EXPECT_NE(error.find(folder / "studio.xml"), std::string::npos) << error;
    EXPECT_EQ(loaded, c.expected);
  }
}

TEST(PortSetupStore, AFailedSaveLeavesTheOldFile) {
  velor_test::TTempFolder folder;
  const std::string file = folder / "studio.xml";
  std::string error;
  ASSERT_TRUE(TPortSetupStore(file).bSave(tdOtherSetup(), error));
  // The exact bytes are kept so the failed save can be checked to have left the file untouched.
  const std::string before = ReadFileBytes(file);

  TdPortSetup unwritable;
  unwritable.tdLine.strPort = "/dev/<tty>";  // no line of the format can hold it
  // The save fails before the old file is replaced.
  EXPECT_FALSE(TPortSetupStore(file).bSave(unwritable, error));
  EXPECT_NE(error.find("Cannot save the port settings"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(file), before);

  vWriteText(folder / "plain", "x");  // a file where the folder should be
  // Creating the parent folder fails because "plain" is a file, and the error names that path.
  EXPECT_FALSE(TPortSetupStore(folder / "plain/studio.xml").bSave(tdOtherSetup(), error));
  EXPECT_NE(error.find(folder / "plain"), std::string::npos) << error;
}

TEST(PortSetupStore, DefaultPathFollowsTheConfigFolder) {
  // HOME and XDG_CONFIG_HOME are saved so they can be restored after the test changes them.
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config ? old_config : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // An absolute XDG_CONFIG_HOME is used as the config folder, with velor-nms/studio.xml added
  // below it.
  EXPECT_EQ(TPortSetupStore::strDefaultPath(), "/cfg/velor-nms/studio.xml");
  // A store built without a path takes the default path.
  EXPECT_EQ(TPortSetupStore().strGetPath(), "/cfg/velor-nms/studio.xml");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(TPortSetupStore::strDefaultPath(), "/home/tester/.config/velor-nms/studio.xml");
  unsetenv("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset, the path falls back to HOME/.config, the same result as for the
  // relative value.
  EXPECT_EQ(TPortSetupStore::strDefaultPath(), "/home/tester/.config/velor-nms/studio.xml");
  setenv("HOME", saved_home.c_str(), 1);
  // If XDG_CONFIG_HOME was unset at the start, the unsetenv above already restored it.
  if (old_config) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
}

}  // namespace
