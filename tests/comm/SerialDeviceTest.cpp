#include <cerrno>

#include <gtest/gtest.h>

#include "comm/PortConversions.h"
#include "comm/SerialDevice.h"
#include "comm/Termios2.h"
#include "support/Pty.h"

namespace {

using namespace velor_test;

TEST(SerialDevice, MissingDeviceOrNonTerminalFailsWithItsReason) {
  int error = 0;
  EXPECT_EQ(TSerialDevice::pOpen("/nonexistent/COM1", error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(TSerialDevice::pOpen("/dev/null", error), nullptr);
  EXPECT_EQ(error, ENOTTY);
}

TEST(SerialDevice, SecondOpenerIsKeptOutUntilTheFirstCloses) {
  TPty pty;
  int error = 0;
  auto first = TSerialDevice::pOpen(pty.strSlaveName(), error);
  ASSERT_NE(first, nullptr) << error;
  // Tests run as root, which TIOCEXCL lets through; the lock must hold anyway.
  EXPECT_EQ(TSerialDevice::pOpen(pty.strSlaveName(), error), nullptr);
  EXPECT_EQ(error, EBUSY);
  first.reset();
  EXPECT_NE(TSerialDevice::pOpen(pty.strSlaveName(), error), nullptr) << error;
}

TEST(SerialDevice, EveryRateIsSetAndReadBack) {
  TPty pty;
  int error = 0;
  auto device = TSerialDevice::pOpen(pty.strSlaveName(), error);
  ASSERT_NE(device, nullptr) << error;
  for (int i = 0; i < brLAST; ++i) {
    TSerialSettings wanted;
    wanted.u32BaudRate = u32GetBaudRateValue(static_cast<TdBaudRate>(i));
    ASSERT_TRUE(device->bApplySettings(wanted)) << wanted.u32BaudRate << ": " << device->iGetLastError();
    TSerialSettings held;
    ASSERT_TRUE(device->bReadSettings(held));
    EXPECT_EQ(held.u32BaudRate, wanted.u32BaudRate);
    // The other end of the line sees the same rate.
    Uint32 rate = 0;
    ASSERT_EQ(iGetTermios2BaudRate(pty.iSlave(), rate), 0);
    EXPECT_EQ(rate, wanted.u32BaudRate);
  }
}

TEST(SerialDevice, FlagsAreAppliedAndFourDataBitsRefused) {
  TPty pty;
  int error = 0;
  auto device = TSerialDevice::pOpen(pty.strSlaveName(), error);
  ASSERT_NE(device, nullptr);
  TSerialSettings wanted;
  wanted.tdStopBits = sbOnePointFive;
  wanted.bHardwareFlow = true;
  wanted.bXonXoffOut = true;
  wanted.bXonXoffIn = true;
  wanted.cXonChar = 0x11;
  wanted.cXoffChar = 0x13;
  ASSERT_TRUE(device->bApplySettings(wanted));
  TSerialSettings held;
  ASSERT_TRUE(device->bReadSettings(held));
  // A pseudo-terminal keeps 8 data bits without parity whatever it is told, so only the
  // flags it does keep are compared.
  EXPECT_EQ(held.tdStopBits, sbTwo);
  EXPECT_TRUE(held.bHardwareFlow);
  EXPECT_TRUE(held.bXonXoffOut);
  EXPECT_TRUE(held.bXonXoffIn);

  wanted = TSerialSettings();
  wanted.u8DataBits = 4;
  EXPECT_FALSE(device->bApplySettings(wanted));
  EXPECT_EQ(device->iGetLastError(), EINVAL);
}

TEST(SerialDevice, WriteNobodyReadsEndsAtItsLimit) {
  TPty pty;
  int error = 0;
  auto device = TSerialDevice::pOpen(pty.strSlaveName(), error);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->bApplySettings(TSerialSettings()));
  // The master end never reads: the pseudo-terminal's queues fill and the write must give up.
  EXPECT_FALSE(device->bWrite(String(1 << 20, 'x'), std::chrono::milliseconds(200)));
  EXPECT_EQ(device->iGetLastError(), ETIMEDOUT);
}

TEST(SerialDevice, HangUpReadsAsTheEndOfTheLine) {
  TPty pty;
  int error = 0;
  auto device = TSerialDevice::pOpen(pty.strSlaveName(), error);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->bApplySettings(TSerialSettings()));
  char buffer[16];
  int readError = 0;
  EXPECT_EQ(device->iRead(buffer, sizeof buffer, readError), -1);
  EXPECT_EQ(readError, EAGAIN);
  // The receive thread reads while writers run: a read leaves their last error alone.
  EXPECT_EQ(device->iGetLastError(), 0);
  pty.vCloseMaster();
  const long n = device->iRead(buffer, sizeof buffer, readError);
  EXPECT_TRUE(n == 0 || (n == -1 && readError == EIO)) << n << " " << readError;
  EXPECT_FALSE(device->bWrite("abc", std::chrono::milliseconds(1000)));
}

}  // namespace
