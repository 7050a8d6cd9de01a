// The port list read from a fake device folder and sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/FakePortTree.h"

namespace fs = std::filesystem;

namespace {

// Fixture whose fake device folder and sysfs tree come from TFakePortTree; _other is a second
// temporary folder, used only to build paths that do not exist.
class SerialPortCatalogTest : public ::testing::Test, protected velor_test::TFakePortTree {
protected:
  std::vector<TdSerialPortEntry> List() const { return Catalog().List(); }
  velor_test::TTempFolder _other;
};

TEST_F(SerialPortCatalogTest, ByIdLinksCarryTheAdaptersStringsAndHideTheirDevice) {
  vAddUsbTty("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
  vAddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  vAddUsbTty("ttyUSB1", "", "", "");  // an adapter without by-id link nor strings

  const auto entries = List();
  ASSERT_EQ(entries.size(), 2u);
  // The entry's path is the by-id link itself, while strDevice is the link's target resolved
  // through canonical. The adapter is therefore listed once, not again as ttyUSB0.
  EXPECT_EQ(entries[0].strPath, (Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
  EXPECT_EQ(entries[0].strDevice, fs::canonical(Dev() / "ttyUSB0").string());
  EXPECT_EQ(entries[0].strMaker, "FTDI");
  EXPECT_EQ(entries[0].strProduct, "FT232R USB UART");
  EXPECT_EQ(entries[0].strSerial, "A50285BI");
  EXPECT_EQ(entries[0].strLabel, "ttyUSB0: FTDI FT232R USB UART (serial A50285BI)");
  EXPECT_EQ(entries[1].strPath, (Dev() / "ttyUSB1").string());
  // With no maker, product or serial, the label is only the device name, and the path stays under
  // the device folder.
  EXPECT_EQ(entries[1].strLabel, "ttyUSB1");
  EXPECT_TRUE(entries[1].strMaker.empty());
}

TEST_F(SerialPortCatalogTest, UartsOnlyWhereSysfsShowsHardwareAndInNumberOrder) {
  vAddUart("ttyS10", "4");
  vAddUart("ttyS2", "4");
  vAddUart("ttyS0", "0");  // the kernel's placeholder: no UART found
  vAddNode("ttyS1");       // no sysfs entry at all
  vAddUsbTty("ttyACM0", "Velor", "Modem", "42");
  vAddNode("ttyUSBx");                   // not a tty of the family
  vAddById("usb-gone-if00", "ttyUSB9");  // dangling: the adapter went away

  const auto entries = List();
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(fs::path(entry.strPath).filename().string());
  // Order is numeric within a family: ttyS2 comes before ttyS10, which plain string order would
  // reverse. Absent are ttyS0 (marked "0"), ttyS1 (no sysfs entry), ttyUSBx and the dangling by-id
  // link.
  EXPECT_EQ(paths, (std::vector<std::string>{"ttyACM0", "ttyS2", "ttyS10"}));
  EXPECT_EQ(entries[0].strLabel, "ttyACM0: Velor Modem (serial 42)");
  EXPECT_EQ(entries[1].strLabel, "ttyS2: serial port");
}

TEST_F(SerialPortCatalogTest, MissingFoldersGiveAnEmptyList) {
  // Neither folder exists, and listing gives an empty list instead of failing. The fixture's own
  // tree, with nothing added, lists empty too.
  EXPECT_TRUE(TSerialPortCatalog((_other.Path() / "none").string(), (_other.Path() / "nosys").string()).List().empty());
  EXPECT_TRUE(List().empty());
}

}  // namespace
