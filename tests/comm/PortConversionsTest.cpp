/*
 * Checks the conversions between the port settings' enum ordinals and the numbers they stand for:
 * COM port numbers and names, baud rates, byte sizes, the other line settings and the event mask.
 */
#include <gtest/gtest.h>

#include "comm/PortConversions.h"

namespace {

TEST(PortConversions, ComPortNumbersAndNames) {
  EXPECT_EQ(u8GetComPortNumber(cpCOM01), 1);
  EXPECT_EQ(u8GetComPortNumber(cpCOM62), 62);
  EXPECT_EQ(tdGetComPortFromNumber(1), cpCOM01);
  EXPECT_EQ(tdGetComPortFromNumber(3), cpCOM03);
  // 0 is no port: it wraps to ordinal 255, which is kept, not clamped.
  EXPECT_EQ(static_cast<unsigned>(tdGetComPortFromNumber(0)), 255u);
  EXPECT_EQ(strGetComPortName(cpCOM01), "COM1");
  EXPECT_EQ(strGetComPortName(cpCOM10), "COM10");
  EXPECT_EQ(strGetComPortName(tdGetComPortFromNumber(0)), "COM256");
}

// tdGetBaudRateFromValue takes either an ordinal or a rate. For example 3 is the ordinal of
// br9600, while 12 is past the last ordinal and is no rate, and 300 is no listed rate, so those
// two also end at br9600.
TEST(PortConversions, BaudRatesByValueOrOrdinal) {
  const struct {
    int value;
    TdBaudRate rate;
  } cases[] = {{0, br1200},      {1200, br1200},  {9, br115200},      {115200, br115200}, {4, br14400},
               {14400, br14400}, {11, br256000},  {256000, br256000}, {3, br9600},        {300, br9600},
               {12, br9600},     {12345, br9600}, {-1, br9600}};
  for (const auto& c : cases) EXPECT_EQ(tdGetBaudRateFromValue(c.value), c.rate) << c.value;

  // The rates in ordinal order; each must convert both ways.
  const Uint32 values[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  for (int i = 0; i < brLAST; ++i) {
    EXPECT_EQ(u32GetBaudRateValue(static_cast<TdBaudRate>(i)), values[i]);
    EXPECT_EQ(tdGetBaudRateFromValue(static_cast<int>(values[i])), static_cast<TdBaudRate>(i));
  }
  // brLAST itself and any ordinal past it give 9600.
  EXPECT_EQ(u32GetBaudRateValue(brLAST), 9600u);
  EXPECT_EQ(u32GetBaudRateValue(static_cast<TdBaudRate>(200)), 9600u);
}

TEST(PortConversions, ByteSizes) {
  for (int bits = 4; bits <= 8; ++bits) EXPECT_EQ(u8GetByteSizeValue(tdGetByteSizeFromValue(bits)), bits);
  // Any size outside 4 to 8 falls back to bs8.
  EXPECT_EQ(tdGetByteSizeFromValue(3), bs8);
  EXPECT_EQ(tdGetByteSizeFromValue(9), bs8);
  EXPECT_EQ(tdGetByteSizeFromValue(-4), bs8);
}

TEST(PortConversions, OrdinalsFallBackToTheFirstValue) {
  // In each pair the first number is in range and picks its ordinal; the second, past the last
  // ordinal or negative, shows the fallback.
  EXPECT_EQ(tdGetStopBitsFromNumber(1), sbOnePointFive);
  EXPECT_EQ(tdGetStopBitsFromNumber(7), sbOne);
  EXPECT_EQ(tdGetRTSControlFromNumber(3), rtsToggle);
  EXPECT_EQ(tdGetRTSControlFromNumber(4), rtsDisable);
  EXPECT_EQ(tdGetDTRControlFromNumber(2), dtrHandshake);
  EXPECT_EQ(tdGetDTRControlFromNumber(-1), dtrDisable);
  EXPECT_EQ(tdGetFlowControlFromNumber(2), fcSoftware);
  EXPECT_EQ(tdGetFlowControlFromNumber(3), fcNone);
  EXPECT_EQ(tdGetParityBitsFromNumber(4), pbSpace);
  EXPECT_EQ(tdGetParityBitsFromNumber(5), pbNoParity);
}

TEST(PortConversions, EventMask) {
  EXPECT_EQ(u16GetCommEventMask({}), 0);
  // ceRxChar sets bit 0x0001 and ceRx80Full sets bit 0x0400. With all ten events the total is
  // 0x05FF, the other eight events filling bits 0x0002 to 0x0100.
  EXPECT_EQ(u16GetCommEventMask({ceRxChar, ceRx80Full}), 0x0401);
  EXPECT_EQ(
      u16GetCommEventMask({ceRxChar, ceRxFlag, ceTxEmpty, ceRx80Full, ceCTS, ceDSR, ceRLSD, ceBreak, ceERR, ceRing}),
      0x05FF);
}

}  // namespace
