#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/TFileDescriptor.h"
#include "comm/TPortAddress.h"
#include "comm/TPortDevice.h"
#include "support/Pty.h"

namespace {

using namespace velor_test;

// For a rejected text only a piece of the reason is checked, so the wording around it may change;
// for an accepted text the whole name must match.
TEST(PortAddress, ReadsNumbersAndDevicePathsAndSaysWhyOtherTextIsNoPort) {
  const struct {
    const char* text;
    bool ok;
    const char* name;  // the name messages use, or a piece of the reason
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
      // Serial device servers; the name is written anew (scheme in lower case, port as a
      // plain number), an IPv6 host in brackets.
      {"tcp://10.0.0.5:4001", true, "tcp://10.0.0.5:4001"},
      {"TCP://Mast-7.example:04001", true, "tcp://Mast-7.example:4001"},
      {"rfc2217://[::1]:2217", true, "rfc2217://[::1]:2217"},
      {"rfc2217://[fe80::1%eth0]:65535", true, "rfc2217://[fe80::1%eth0]:65535"},
      {"tcp://host", false, "give the server's port after a colon: tcp://HOST:PORT"},
      {"tcp://:4001", false, "the host is missing"},
      {"tcp://host:0", false, "not a number from 1 to 65535"},
      {"tcp://host:65536", false, "not a number from 1 to 65535"},
      {"tcp://host:http", false, "not a number from 1 to 65535"},
      {"tcp://host:4001/x", false, "not a number from 1 to 65535"},
      {"tcp://::1:4001", false, "an IPv6 address goes in brackets: tcp://[::1]:PORT"},
      {"rfc2217://[::1", false, "no closing ']'"},
      {"rfc2217://[::1]4001", false, "give the port after the address"},
      {"rfc2217://[]:4001", false, "is empty"},
      {"tcp://user@host:4001", false, "'user@host' is no host"},
      // No other scheme is known.
      {"udp://host:4001", false, "unknown port 'udp://host:4001'"},
      {"telnet://host:23", false, "tcp://HOST:PORT or rfc2217://HOST:PORT"},
      {"", false, "unknown port ''"},
      {"/", false, "no device path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPortAddress address;
    String reason;
    // ASSERT ends the loop at the first wrong verdict and prints the reason the parser gave.
    ASSERT_EQ(TPortAddress::bParse(c.text, address, reason), c.ok) << reason;
    if (c.ok) {
      EXPECT_EQ(address.strGetName(), c.name);
    } else {
      EXPECT_NE(reason.find(c.name), String::npos) << reason;
    }
  }
}

// Inside the block the number is looked up through the TPortDir. Once that is gone, number N maps
// to /dev/ttyS(N-1), so 3 gives ttyS2 and 12 gives ttyS11.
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
  // An address made from a path carries no port number and reports 0.
  EXPECT_EQ(path.uGetNumber(), 0u);
  // Ordinal 255 (number 0 in 8 bits) is COM256.
  EXPECT_EQ(TPortAddress::FromNumber(0).strGetName(), "COM256");
}

// The same pseudo-terminal is opened twice. The first open gives a device and the path it tried.
// The second fails with EBUSY and leaves the reason empty, so only error carries the cause.
TEST(PortAddress, OpeningGivesTheDeviceOrTheReasonAndThePathTried) {
  TPty pty;
  int error = 0;
  String path;
  String reason;
  auto device = pOpenPortDevice(TPortAddress::FromPath(pty.strSlaveName()), error, path, reason);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(path, pty.strSlaveName());
  EXPECT_EQ(pOpenPortDevice(TPortAddress::FromPath(pty.strSlaveName()), error, path, reason), nullptr);
  EXPECT_EQ(error, EBUSY);
  EXPECT_EQ(reason, "");
  TPortDir dir;
  // No device sits behind number 9 in the port folder, so the open fails with ENOENT and path
  // still names the device it tried.
  EXPECT_EQ(pOpenPortDevice(TPortAddress::FromNumber(9), error, path, reason), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(path, dir.strPath(9));
}

TEST(PortAddress, ANetworkAddressConnectsToItsServerOrSaysWhyNot) {
  // A port nobody listens on: bound, never listened to.
  TFileDescriptor unused(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The value-initialised address has port 0, so bind lets the system pick a free loopback port,
  // which getsockname then reads back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(unused.iGet(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(unused.iGet(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const String port = std::to_string(ntohs(address.sin_port));
  for (const char* scheme : {"tcp://", "rfc2217://"}) {
    SCOPED_TRACE(scheme);
    TPortAddress refused;
    String reason;
    ASSERT_TRUE(TPortAddress::bParse(scheme + String("127.0.0.1:") + port, refused, reason)) << reason;
    EXPECT_TRUE(refused.bIsNetwork());
    int error = 0;
    String path;
    EXPECT_EQ(pOpenPortDevice(refused, error, path, reason), nullptr);
    EXPECT_EQ(error, ECONNREFUSED);
    // For a network address the path reported is the address's own name, and the reason holds
    // host, port and the system's error text.
    EXPECT_EQ(path, refused.strGetName());
    EXPECT_EQ(reason, "cannot connect to 127.0.0.1:" + port + ": Connection refused");
  }

  // A listening server is reached; a raw one needs no more than the connection.
  ASSERT_EQ(::listen(unused.iGet(), 1), 0);
  TPortAddress raw;
  String reason;
  ASSERT_TRUE(TPortAddress::bParse("tcp://127.0.0.1:" + port, raw, reason));
  int error = 0;
  String path;
  EXPECT_NE(pOpenPortDevice(raw, error, path, reason), nullptr) << reason;
}

}  // namespace
