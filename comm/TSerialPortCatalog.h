#pragma once
// The serial ports this machine has right now, as a user picks them: the stable names under
// /dev/serial/by-id with the adapter's maker, product and serial number read from sysfs,
// then the ttyACM, ttyUSB and ttyS devices that exist. A list is read fresh at every call
// (an adapter plugged in shows up at the next one); nothing is opened, so listing never
// disturbs a port in use and never waits on a device.
//
// The roots of /dev and /sys are parameters, so a test builds a fake tree in a temporary
// folder and lists that.
#include <string>
#include <vector>

struct TdSerialPortEntry {
  /// What a port setting takes: the by-id link (stable across re-plugging) or the device.
  std::string strPath;
  /// One line for a list: the device name, then maker, product and serial where known
  /// ("ttyUSB0: FTDI FT232R USB UART (serial A50285BI)").
  std::string strLabel;
  /// The USB device's manufacturer, product and serial number strings; empty when unknown.
  std::string strMaker;
  std::string strProduct;
  std::string strSerial;
  /// The character device strPath leads to ("/dev/ttyUSB0" under the dev root).
  std::string strDevice;

  bool operator==(const TdSerialPortEntry&) const = default;
};

class TSerialPortCatalog {
public:
  explicit TSerialPortCatalog(std::string devRoot = "/dev", std::string sysRoot = "/sys");

  /// The ports present now: every by-id link whose device exists (sorted by name), then the
  /// ttyACM, ttyUSB and ttyS devices in number order that no by-id link already named. A
  /// ttyS device is listed only where sysfs shows a UART behind it (class/tty/ttySn/device
  /// exists and its type is not 0, "unknown"): the kernel makes ttyS0-31 whether or not the
  /// hardware is there. Unreadable folders give fewer entries, never an error.
  std::vector<TdSerialPortEntry> List() const;

  const std::string& strGetDevRoot() const { return _dev_root; }
  const std::string& strGetSysRoot() const { return _sys_root; }

private:
  std::string _dev_root;
  std::string _sys_root;
};
