// The network port devices against the real serial device server (ser2net) in front of a
// pseudo-terminal that stands for the serial line: bytes arrive unchanged both ways, and
// through RFC 2217 the line really takes the settings the device asked for.
#include <termios.h>

#include <gtest/gtest.h>

#include "NetFixture.h"
#include "comm/TRfc2217Device.h"
#include "comm/TTcpDevice.h"
#include "comm/Termios2.h"
#include "support/Pty.h"
#include "support/Ser2net.h"

namespace {

using namespace velor_test;
using namespace std::chrono_literals;

/// Every byte value, 0xFF three times more.
String LineBytes() {
  String bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + String(3, '\xFF');
}

class Ser2netDevice : public testing::Test {
protected:
  void SetUp() override {
    if (TSer2net::strExecutable().empty())
      GTEST_SKIP() << "ser2net is not installed (scripts/setup-deps.sh installs it)";
    // The line is raw before ser2net opens it, so nothing sent early is echoed or translated.
    struct termios tio {};
    ASSERT_EQ(::tcgetattr(_pty.iSlave(), &tio), 0);
    ::cfmakeraw(&tio);
    ASSERT_EQ(::tcsetattr(_pty.iSlave(), TCSANOW, &tio), 0);
  }

  /// Bytes go from the device to the line first: once they arrive, ser2net has opened the
  /// line, and what the line sends next cannot be lost before it did.
  template <typename Device>
  void vCheckRoundTrip(Device& device) {
    const String bytes = LineBytes();
    ASSERT_TRUE(device.bWrite(bytes, 1s)) << device.iGetLastError();
    EXPECT_EQ(_pty.strReceive(bytes.size()), bytes);
    _pty.vSend(bytes);
    EXPECT_EQ(ReadFromDevice(device, bytes.size()), bytes);
  }

  Uint32 u32LineRate() const {
    Uint32 rate = 0;
    EXPECT_EQ(iGetTermios2BaudRate(_pty.iSlave(), rate), 0);
    return rate;
  }

  TPty _pty;
};

TEST_F(Ser2netDevice, RawPortCarriesEveryByteUnchanged) {
  TSer2net server(_pty.strSlaveName(), TSer2net::smRaw);
  ASSERT_TRUE(server.bReady()) << server.strError();
  int error = 0;
  String reason;
  auto device = TTcpDevice::pOpen("127.0.0.1", server.strPort(), error, reason);
  ASSERT_NE(device, nullptr) << reason;
  vCheckRoundTrip(*device);
}

TEST_F(Ser2netDevice, Rfc2217PortTakesTheSettingsAndCarriesEveryByteUnchanged) {
  TSer2net server(_pty.strSlaveName(), TSer2net::smRfc2217);
  ASSERT_TRUE(server.bReady()) << server.strError();
  int error = 0;
  String reason;
  auto device = TRfc2217Device::pOpen("localhost", server.strPort(), error, reason);
  ASSERT_NE(device, nullptr) << reason;

  TSerialSettings settings;
  settings.u32BaudRate = 57600;
  settings.u8DataBits = 7;
  settings.tdParityBits = pbEven;
  settings.tdStopBits = sbTwo;
  ASSERT_TRUE(device->bApplySettings(settings)) << device->iGetLastError();
  // The server answers once it has set the line.
  EXPECT_EQ(u32LineRate(), 57600u);
  // A pseudo-terminal keeps 8 bits without parity whatever it is told; the stop bits it
  // keeps.
  struct termios tio {};
  ASSERT_EQ(::tcgetattr(_pty.iSlave(), &tio), 0);
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);

  // A rate without a B constant, then the data with 8 bits again.
  settings.u32BaudRate = 14400;
  settings.u8DataBits = 8;
  settings.tdParityBits = pbNoParity;
  settings.tdStopBits = sbOne;
  ASSERT_TRUE(device->bApplySettings(settings)) << device->iGetLastError();
  EXPECT_EQ(u32LineRate(), 14400u);
  vCheckRoundTrip(*device);
}

}  // namespace
