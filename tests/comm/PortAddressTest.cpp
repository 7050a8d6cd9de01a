#include <gtest/gtest.h>

#include "support/Pty.h"
#include "comm/TPortAddress.h"
#include "comm/TPortDevice.h"

namespace {

using namespace velor_test;

TEST(PortAddress, ReadsNumbersAndDevicePathsAndSaysWhyOtherTextIsNoPort) {
  const struct {
    const char* text;
    bool ok;
    const char* name;     // the name messages use, or a piece of the reason
  } cases[] = {
      {"3", true, "COM3"},
      {"256", true, "COM256"},
      {"/dev/ttyUSB0", true, "/dev/ttyUSB0"},
      // Case and every character kept: by-id names are long and mixed-case.
      {"/dev/serial/by-id/usb-FTDI_FT232R_A9X-if00-port0", true, "/dev/serial/by-id/usb-FTDI_FT232R_A9X-if00-port0"},
      {"0", false, "not from 1 to 256"},
      {"257", false, "not from 1 to 256"},
      {"COM3", false, "unknown port 'COM3'"},
      {"ttyUSB0", false, "unknown port 'ttyUSB0'"},
      {"tcp://host:4001", false, "unknown port 'tcp://host:4001'"},
      {"", false, "unknown port ''"},
      {"/", false, "no device path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPortAddress address;
    String reason;
    ASSERT_EQ(TPortAddress::bParse(c.text, address, reason), c.ok) << reason;
    if (c.ok) {
      EXPECT_EQ(address.strGetName(), c.name);
    } else {
      EXPECT_NE(reason.find(c.name), String::npos) << reason;
    }
  }
}

TEST(PortAddress, ANumberFollowsThePortFolderAPathIsUsedAsTyped) {
  const TPortAddress com3 = TPortAddress::FromNumber(3);
  const TPortAddress path = TPortAddress::FromPath("/dev/ttyACM1");
  {
    TPortDir dir;
    EXPECT_EQ(com3.strGetDevicePath(), dir.strPath(3));
    EXPECT_EQ(path.strGetDevicePath(), "/dev/ttyACM1");
  }
  EXPECT_EQ(com3.strGetDevicePath(), "/dev/ttyS2");
  EXPECT_EQ(TPortAddress::FromNumber(12).strGetDevicePath(), "/dev/ttyS11");
  EXPECT_EQ(com3.uGetNumber(), 3u);
  EXPECT_EQ(path.uGetNumber(), 0u);
  // Ordinal 255 (number 0 in 8 bits) is COM256.
  EXPECT_EQ(TPortAddress::FromNumber(0).strGetName(), "COM256");
}

TEST(PortAddress, OpeningGivesTheDeviceOrTheReasonAndThePathTried) {
  TPty pty;
  int error = 0;
  String path;
  auto device = pOpenPortDevice(TPortAddress::FromPath(pty.strSlaveName()), error, path);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(path, pty.strSlaveName());
  EXPECT_EQ(pOpenPortDevice(TPortAddress::FromPath(pty.strSlaveName()), error, path), nullptr);
  EXPECT_EQ(error, EBUSY);
  TPortDir dir;
  EXPECT_EQ(pOpenPortDevice(TPortAddress::FromNumber(9), error, path), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(path, dir.strPath(9));
}

}  // namespace
