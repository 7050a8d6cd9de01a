#pragma once
// A device folder and sysfs tree in a temporary folder, laid out as the kernel does:
// class/tty/<name>/device links to the tty's port, whose parents lead to the USB device
// holding manufacturer, product and serial; by-id links point at ../../<tty>.
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/TSerialPortCatalog.h"
#include "support/TempFolder.h"

namespace velor_test {

class TFakePortTree {
public:
  TFakePortTree() {
    std::filesystem::create_directories(Dev());
    std::filesystem::create_directories(Sys() / "class" / "tty");
  }
  std::filesystem::path Dev() const { return _root.Path() / "dev"; }
  std::filesystem::path Sys() const { return _root.Path() / "sys"; }
  TSerialPortCatalog Catalog() const { return TSerialPortCatalog(Dev().string(), Sys().string()); }

  static void vWrite(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  void vAddNode(const std::string& name) { vWrite(Dev() / name, ""); }
  void vRemoveNode(const std::string& name) { std::filesystem::remove(Dev() / name); }
  /// A USB adapter (strings left out when empty) whose tty is `name`.
  void vAddUsbTty(const std::string& name, const std::string& maker, const std::string& product,
                  const std::string& serial) {
    namespace fs = std::filesystem;
    const fs::path usb = Sys() / "devices" / "pci0000:00" / "usb1" / ("1-" + name);
    vWrite(usb / "idVendor", "0403");
    if (!maker.empty()) vWrite(usb / "manufacturer", maker);
    if (!product.empty()) vWrite(usb / "product", product);
    if (!serial.empty()) vWrite(usb / "serial", serial);
    const fs::path port = usb / ("1-" + name + ":1.0") / name;
    fs::create_directories(port / "tty" / name);
    vLinkDevice(name, port);
    vAddNode(name);
  }
  /// A built-in UART; `type` is its sysfs port type (0: none found), not written when empty.
  void vAddUart(const std::string& name, const std::string& type) {
    const std::filesystem::path platform = Sys() / "devices" / "platform" / "serial8250";
    std::filesystem::create_directories(platform);
    vLinkDevice(name, platform);
    if (!type.empty()) vWrite(Sys() / "class" / "tty" / name / "type", type);
    vAddNode(name);
  }
  void vAddById(const std::string& link, const std::string& target) {
    std::filesystem::create_directories(Dev() / "serial" / "by-id");
    std::filesystem::create_symlink("../../" + target, Dev() / "serial" / "by-id" / link);
  }

private:
  void vLinkDevice(const std::string& name, const std::filesystem::path& device) {
    const std::filesystem::path tty = Sys() / "class" / "tty" / name;
    std::filesystem::create_directories(tty);
    std::filesystem::create_directory_symlink(std::filesystem::relative(device, tty), tty / "device");
  }

  TTempFolder _root;
};

}  // namespace velor_test
