/*
 * Tests TValueString, a byte string with big-endian integer views. It covers construction, 1-based
 * range copy, cut and delete, byte access, conversion into fixed v8 and v16 buffers, and the
 * dotted text form of NMS ids. Bytes builds a value from a list of byte values so that
 * expectations read as bytes.
 */
#include <gtest/gtest.h>

#include "base/TValueString.h"

namespace {

TValueString Bytes(std::initializer_list<int> bytes) {
  String s;
  for (int b : bytes) s += static_cast<char>(b);
  return TValueString(s);
}

TEST(ValueString, ConstructionKeepsEveryByte) {
  const String withNul("a\0b", 3);
  EXPECT_EQ(TValueString(withNul).strGetString(), withNul);
  // Integers are stored big-endian: 0x1234 becomes 0x12, 0x34.
  EXPECT_EQ(TValueString(static_cast<Uint16>(0x1234)), Bytes({0x12, 0x34}));
  EXPECT_EQ(TValueString(static_cast<Uint16>(0x1234)).u16GetValue(), 0x1234);
  EXPECT_EQ(TValueString(static_cast<Uint8>(7)), Bytes({7}));
  EXPECT_EQ(TValueString(Uint32ToV32(0x01020304)), Bytes({1, 2, 3, 4}));
  TValueString v;
  v.vAppend("abc");
  EXPECT_EQ(v.u32GetLength(), 3u);
  // The length argument takes only the first two bytes, NULs included.
  v.vAppend("\0\0x", 2);
  EXPECT_EQ(v.strGetString(), String("abc\0\0", 5));
  v += Uint16ToV16(0x0102);
  EXPECT_EQ(v.u32GetLength(), 7u);
}

TEST(ValueString, IntegerValues) {
  EXPECT_EQ(TValueString().u32GetValue(), 0u);
  EXPECT_EQ(Bytes({1, 2}).u32GetValue(), 0x0102u);
  EXPECT_EQ(Bytes({0, 0, 1, 0}).u32GetValue(), 256u);
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0xFF, 0xFF}).u32GetValue(), 0xFFFFFFFFu);
  // More than four bytes gives 0, not a truncated value.
  EXPECT_EQ(Bytes({1, 2, 3, 4, 5}).u32GetValue(), 0u);
}

TEST(ValueString, RangeOperations) {
  const TValueString five = Bytes({1, 2, 3, 4, 5});
  // Positions are 1-based and the count is clamped: from 3, ten bytes of five gives 3, 4, 5.
  // Position 0, a position past the end, or a count of 0 gives an empty result.
  EXPECT_EQ(five.vstrCopy(3, 10), Bytes({3, 4, 5}));
  EXPECT_TRUE(five.vstrCopy(6, 1).bIsEmpty());
  EXPECT_TRUE(five.vstrCopy(0, 1).bIsEmpty());
  EXPECT_TRUE(five.vstrCopy(1, 0).bIsEmpty());

  TValueString three = Bytes({1, 2, 3});
  EXPECT_EQ(three.vstrCut(1, 2), Bytes({1, 2}));
  EXPECT_EQ(three, Bytes({3}));
  three = Bytes({1, 2, 3});
  // This call returns one byte and removes two; with a start outside the value it returns nothing
  // and leaves the value unchanged.
  EXPECT_EQ(three.vstrCut(1, 1, 1), Bytes({1}));
  EXPECT_EQ(three, Bytes({3}));
  EXPECT_TRUE(three.vstrCut(2, 1, 5).bIsEmpty());
  EXPECT_EQ(three, Bytes({3}));

  TValueString d = five;
  d.vDelete(4, 10);
  EXPECT_EQ(d, Bytes({1, 2, 3}));
  // Position 0 is invalid, so nothing is deleted.
  d.vDelete(0, 1);
  EXPECT_EQ(d.u32GetLength(), 3u);

  EXPECT_EQ(five.pu8GetByte(0), nullptr);
  EXPECT_EQ(five.pu8GetByte(6), nullptr);
  TValueString m = five;
  *m.pu8GetByte(1) = 9;
  EXPECT_EQ(m.vstrCopy(1, 1), Bytes({9}));
  EXPECT_EQ(five.vstrCopy(1, 1), Bytes({1}));  // copies never share storage
}

TEST(ValueString, RawValueConversions) {
  v16_data v16;
  // A short string is right-aligned with zeros in front, and a long one keeps its first two bytes.
  // StringToV8 with an empty string leaves the buffer untouched, unlike StringToV16, which zeroes
  // it.
  StringToV16("A", v16);
  EXPECT_EQ(TValueString(v16), Bytes({0, 0x41}));
  StringToV16("", v16);
  EXPECT_EQ(TValueString(v16), Bytes({0, 0}));
  StringToV16("xyz", v16);
  EXPECT_EQ(TValueString(v16), TValueString("xy"));
  v8_data v8;
  v8.b[0] = 5;
  StringToV8("", v8);
  EXPECT_EQ(v8.b[0], 5);
  StringToV8("Q", v8);
  EXPECT_EQ(v8.b[0], 'Q');
}

// An id packs the part before the dot into the top 4 bits and the part after it into the low 12
// bits: 0x1C1C is 1.3100. A low part above 4095 carries into the top field: 1.5000 gives 0x1000 +
// 0x1388 = 0x2388, which reads back as 2.904.
TEST(NmsIdText, BothWays) {
  EXPECT_EQ(NmsIdToString(0x1C1C), "1.3100");
  EXPECT_EQ(NmsIdToString(0), "0.0");
  EXPECT_EQ(NmsIdToString(0xF001), "15.1");
  EXPECT_EQ(StringToNmsId("1.3100"), 0x1C1C);
  EXPECT_EQ(StringToNmsId("12.5"), 0xC005);
  EXPECT_EQ(StringToNmsId("1.5000"), 0x2388);
  EXPECT_EQ(NmsIdToString(StringToNmsId("1.5000")), "2.904");
  EXPECT_EQ(StringToNmsId("123.4"), 0);
  EXPECT_EQ(StringToNmsId(".5"), 0);
  EXPECT_EQ(StringToNmsId("15"), 0);
  EXPECT_EQ(NmsIdToString(StringToNmsId("3.7")), "3.7");
  EXPECT_EQ(StringToNmsId("03.0007"), 0x3007);
  EXPECT_THROW(StringToNmsId("1.x"), EConvertError);
  EXPECT_THROW(StringToNmsId("10."), EConvertError);
}

TEST(NmsIdText, WhatAPersonTypesNamesAnIdOrNone) {
  // Unlike StringToNmsId, out-of-range parts give 0 instead of carrying, so 16.1 and 1.4096 are
  // rejected. 0.0 also gives 0, because that is the value meaning none.
  EXPECT_EQ(u16GetNmsIdOrZero("1.3091"), 0x1C13);
  EXPECT_EQ(u16GetNmsIdOrZero("01.03091"), 0x1C13);
  EXPECT_EQ(u16GetNmsIdOrZero("15.4095"), 0xFFFF);
  for (const char* none : {"", "x", "1.x", "10.", "16.1", "1.4096", "15", "0.0"})
    EXPECT_EQ(u16GetNmsIdOrZero(none), 0) << none;
}

}  // namespace
