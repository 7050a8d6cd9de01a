// Listing the serial ports from the device folder and sysfs. Only names, links and small
// attribute files are read; no device is opened.
#include "comm/TSerialPortCatalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The device families listed besides the by-id links, in the order they are listed.
constexpr const char* kFamilies[] = {"ttyACM", "ttyUSB", "ttyS"};

/// The first line of a small sysfs attribute, without its line break; empty when unreadable.
std::string strReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

/// The number after `family` when `name` is that family followed by digits only; -1 otherwise.
long lFamilyNumber(const std::string& name, const std::string& family) {
  if (name.size() <= family.size() || name.compare(0, family.size(), family) != 0) return -1;
  long number = 0;
  for (std::size_t i = family.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 1'000'000) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

struct TdUsbInfo {
  std::string strMaker, strProduct, strSerial;
};

/// Maker, product and serial of the USB device a tty hangs off: sysfs links
/// class/tty/<name>/device to the tty's port or interface, whose parent folders lead to the
/// USB device (the folder holding idVendor). Empty for a tty that is no USB device.
TdUsbInfo tdReadUsbInfo(const fs::path& sysRoot, const std::string& ttyName) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(sysRoot, ec);
  fs::path dir = fs::canonical(sysRoot / "class" / "tty" / ttyName / "device", ec);
  if (ec) return {};
  // A USB device sits at most a few levels above the tty's port (port, interface, device).
  for (int level = 0; level < 6 && !dir.empty() && dir != root && dir != dir.root_path(); ++level) {
    if (fs::exists(dir / "idVendor", ec)) {
      return {strReadAttribute(dir / "manufacturer"), strReadAttribute(dir / "product"),
              strReadAttribute(dir / "serial")};
    }
    dir = dir.parent_path();
  }
  return {};
}

/// A UART is behind ttySn when sysfs has a device for it whose port type is not 0 (unknown:
/// the kernel made the node but found no hardware). A kernel without the type attribute
/// gives the device the benefit of the doubt.
bool bIsRealUart(const fs::path& sysRoot, const std::string& ttyName) {
  std::error_code ec;
  const fs::path tty = sysRoot / "class" / "tty" / ttyName;
  if (!fs::exists(tty / "device", ec)) return false;
  if (!fs::exists(tty / "type", ec)) return true;
  const std::string type = strReadAttribute(tty / "type");
  return !type.empty() && type != "0";
}

std::string strMakeLabel(const std::string& ttyName, const TdUsbInfo& usb, const std::string& fallback) {
  std::string what = usb.strMaker;
  if (!usb.strProduct.empty()) what += (what.empty() ? "" : " ") + usb.strProduct;
  if (what.empty()) what = fallback;
  std::string label = ttyName;
  if (!what.empty()) label += ": " + what;
  if (!usb.strSerial.empty()) label += " (serial " + usb.strSerial + ")";
  return label;
}

}  // namespace

TSerialPortCatalog::TSerialPortCatalog(std::string devRoot, std::string sysRoot)
    : _dev_root(std::move(devRoot)), _sys_root(std::move(sysRoot)) {}

std::vector<TdSerialPortEntry> TSerialPortCatalog::List() const {
  std::vector<TdSerialPortEntry> entries;
  std::set<fs::path> named;  // devices a by-id link already lists
  const fs::path dev(_dev_root);
  const fs::path sys(_sys_root);
  std::error_code ec;

  // The by-id links: their names stay the same when the adapter is plugged in elsewhere.
  const fs::path by_id = dev / "serial" / "by-id";
  std::vector<fs::path> links;
  for (fs::directory_iterator it(by_id, ec), end; !ec && it != end; it.increment(ec)) links.push_back(it->path());
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    std::error_code link_ec;
    const fs::path device = fs::canonical(link, link_ec);
    if (link_ec || !named.insert(device).second) continue;  // a dangling link, or a second name
    const std::string tty_name = device.filename().string();
    const TdUsbInfo usb = tdReadUsbInfo(sys, tty_name);
    entries.push_back({link.string(), strMakeLabel(tty_name, usb, link.filename().string()), usb.strMaker,
                       usb.strProduct, usb.strSerial, device.string()});
  }

  // The device nodes themselves, each family in number order.
  std::vector<std::pair<long, std::string>> found[std::size(kFamilies)];
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::size_t family = 0; family < std::size(kFamilies); ++family) {
      const long number = lFamilyNumber(name, kFamilies[family]);
      if (number >= 0) found[family].emplace_back(number, name);
    }
  }
  for (std::size_t family = 0; family < std::size(kFamilies); ++family) {
    std::sort(found[family].begin(), found[family].end());
    for (const auto& [number, name] : found[family]) {
      const fs::path path = dev / name;
      std::error_code path_ec;
      const fs::path device = fs::canonical(path, path_ec);
      if (path_ec || named.count(device)) continue;
      const bool uart = family == std::size(kFamilies) - 1;
      if (uart && !bIsRealUart(sys, name)) continue;
      named.insert(device);
      const TdUsbInfo usb = uart ? TdUsbInfo{} : tdReadUsbInfo(sys, name);
      entries.push_back({path.string(), strMakeLabel(name, usb, uart ? "serial port" : ""), usb.strMaker,
                         usb.strProduct, usb.strSerial, device.string()});
    }
  }
  return entries;
}
