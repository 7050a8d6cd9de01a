// The port list read from a fake device folder and sysfs tree, laid out as the kernel does:
// class/tty/<name>/device links to the tty's port, whose parents lead to the USB device
// holding manufacturer, product and serial.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comm/TSerialPortCatalog.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class SerialPortCatalogTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Dev());
    fs::create_directories(Sys() / "class" / "tty");
  }
  fs::path Dev() const { return _root.Path() / "dev"; }
  fs::path Sys() const { return _root.Path() / "sys"; }

  static void vWrite(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  void vAddNode(const std::string& name) { vWrite(Dev() / name, ""); }
  /// A USB adapter: the device folder with its strings, an interface, the tty's port below it.
  void vAddUsbTty(const std::string& name, const std::string& maker, const std::string& product,
                  const std::string& serial) {
    const fs::path usb = Sys() / "devices" / "pci0000:00" / "usb1" / ("1-" + name);
    vWrite(usb / "idVendor", "0403");
    if (!maker.empty()) vWrite(usb / "manufacturer", maker);
    if (!product.empty()) vWrite(usb / "product", product);
    if (!serial.empty()) vWrite(usb / "serial", serial);
    const fs::path port = usb / ("1-" + name + ":1.0") / name;
    fs::create_directories(port / "tty" / name);
    fs::create_directories(Sys() / "class" / "tty" / name);
    fs::create_directory_symlink(fs::relative(port, Sys() / "class" / "tty" / name),
                                 Sys() / "class" / "tty" / name / "device");
    vAddNode(name);
  }
  void vAddUart(const std::string& name, const std::string& type) {
    const fs::path platform = Sys() / "devices" / "platform" / "serial8250";
    fs::create_directories(platform);
    fs::create_directories(Sys() / "class" / "tty" / name);
    fs::create_directory_symlink(fs::relative(platform, Sys() / "class" / "tty" / name),
                                 Sys() / "class" / "tty" / name / "device");
    if (!type.empty()) vWrite(Sys() / "class" / "tty" / name / "type", type);
    vAddNode(name);
  }
  void vAddById(const std::string& link, const std::string& target) {
    fs::create_directories(Dev() / "serial" / "by-id");
    fs::create_symlink("../../" + target, Dev() / "serial" / "by-id" / link);
  }
  std::vector<TdSerialPortEntry> List() const { return TSerialPortCatalog(Dev().string(), Sys().string()).List(); }

  velor_test::TTempFolder _root;
};

TEST_F(SerialPortCatalogTest, ByIdLinksCarryTheAdaptersStringsAndHideTheirDevice) {
  vAddUsbTty("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI");
  vAddById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  vAddUsbTty("ttyUSB1", "", "", "");  // an adapter without by-id link nor strings

  const auto entries = List();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].strPath, (Dev() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
  EXPECT_EQ(entries[0].strDevice, fs::canonical(Dev() / "ttyUSB0").string());
  EXPECT_EQ(entries[0].strMaker, "FTDI");
  EXPECT_EQ(entries[0].strProduct, "FT232R USB UART");
  EXPECT_EQ(entries[0].strSerial, "A50285BI");
  EXPECT_EQ(entries[0].strLabel, "ttyUSB0: FTDI FT232R USB UART (serial A50285BI)");
  EXPECT_EQ(entries[1].strPath, (Dev() / "ttyUSB1").string());
  EXPECT_EQ(entries[1].strLabel, "ttyUSB1");
  EXPECT_TRUE(entries[1].strMaker.empty());
}

TEST_F(SerialPortCatalogTest, UartsOnlyWhereSysfsShowsHardwareAndInNumberOrder) {
  vAddUart("ttyS10", "4");
  vAddUart("ttyS2", "4");
  vAddUart("ttyS0", "0");  // the kernel's placeholder: no UART found
  vAddNode("ttyS1");       // no sysfs entry at all
  vAddUsbTty("ttyACM0", "Velor", "Modem", "42");
  vAddNode("ttyUSBx");  // not a tty of the family
  vAddById("usb-gone-if00", "ttyUSB9");  // dangling: the adapter went away

  const auto entries = List();
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(fs::path(entry.strPath).filename().string());
  EXPECT_EQ(paths, (std::vector<std::string>{"ttyACM0", "ttyS2", "ttyS10"}));
  EXPECT_EQ(entries[0].strLabel, "ttyACM0: Velor Modem (serial 42)");
  EXPECT_EQ(entries[1].strLabel, "ttyS2: serial port");
}

TEST_F(SerialPortCatalogTest, MissingFoldersGiveAnEmptyList) {
  EXPECT_TRUE(TSerialPortCatalog((_root.Path() / "none").string(), (_root.Path() / "nosys").string()).List().empty());
  EXPECT_TRUE(List().empty());
}

}  // namespace
