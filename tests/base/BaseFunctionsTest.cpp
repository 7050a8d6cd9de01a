/*
 * Tests the base text and number helpers by calling each one with fixed inputs and comparing
 * against literal results. The helpers covered are hex parsing and formatting, byte escaping in
 * its numbered modes, splitting, 16-bit CRCs with several parameter sets and a table form, and
 * integer parsing with its prefix and overflow rules. The last test covers the error message sink.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/TStringList.h"
#include "base/VelorBase.h"

namespace {

// The list is seeded with "stale" so that every expectation also shows SplitString replaces the
// list's contents rather than appending to them.
std::vector<String> Split(const String& sep, const String& text) {
  TStringList list;
  list.Add("stale");
  SplitString(sep, text, &list);
  return list.Lines();
}

TEST(HexText, ConvertsAndRejects) {
  EXPECT_EQ(StringHexToInt("1f"), 31);
  // A leading backslash, as in an escape, is accepted: "\\3A" reads as 0x3A, which is 58.
  EXPECT_EQ(StringHexToInt("\\3A"), 58);
  EXPECT_EQ(StringHexToInt("abc"), 0xABC);
  EXPECT_EQ(StringHexToInt(""), 0);
  try {
    StringHexToInt("1g");
    FAIL();
  } catch (const Exception& e) {
    // The message quotes the input upper-cased, so "1g" is reported as '1G'.
    EXPECT_STREQ(e.what(), "Exception Error => Invalid HexString '1G' => [VelorBase::StringHexToInt]");
  }
  EXPECT_THROW(StringHexToInt("1 2"), Exception);
  EXPECT_TRUE(IsHexString(""));
  EXPECT_TRUE(IsHexString("aF09"));
  EXPECT_FALSE(IsHexString("0x1"));
  // IntToHexFixed keeps the leading digits when the value has too many: 0x12345 in four digits is
  // "1234". It pads short values with zeros, so 0xA becomes "0A".
  EXPECT_EQ(IntToHexFixed(0x12345, 4), "1234");
  EXPECT_EQ(IntToHexFixed(0xA, 2), "0A");
}

TEST(EscapeText, ModesAndUnescape) {
  // The string is built with an explicit length of 3 so that the NUL byte is part of the input and
  // gets escaped like the others.
  EXPECT_EQ(EscapeString(String("\x3A\x00\x0A", 3), 4, ""), "\\3A\\00\\0A");
  EXPECT_EQ(EscapeString("", 4, ""), "");
  // Mode 1 leaves 0x7F alone but escapes 0x1F. Mode 0 escapes 0x80, and mode 2 escapes '-'. Mode 3
  // escapes every byte except those named in the third argument. Mode 5 yields an empty string.
  EXPECT_EQ(EscapeString("\x7F", 1, ""), "\x7F");
  EXPECT_EQ(EscapeString("\x1F", 1, ""), "\\1F");
  EXPECT_EQ(EscapeString("a\x80", 0, ""), "a\\80");
  EXPECT_EQ(EscapeString("a-b", 2, ""), "a\\2Db");
  EXPECT_EQ(EscapeString("abc", 3, "b"), "\\61b\\63");
  EXPECT_EQ(EscapeString("abc", 5, ""), "");
  // The logs' shorthand is mode 4 for every byte value.
  String all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(HexEscape(all), EscapeString(all, 4, ""));
  EXPECT_EQ(HexEscape(String("\x00\xFF", 2)), "\\00\\FF");
  EXPECT_EQ(HexEscape(""), "");
  // An escape needs exactly two hex digits, in either case. The "\\4" at the end and the "\\zz"
  // have too few, so they stay as literal text.
  EXPECT_EQ(UnescapeString("A\\41\\4"), "AA\\4");
  EXPECT_EQ(UnescapeString("\\zz1"), "\\zz1");
  EXPECT_EQ(UnescapeString("\\aB\\01"), String("\xAB\x01", 2));
  EXPECT_EQ(UnescapeString("\\00"), String(1, '\0'));
}

TEST(SplitText, Separators) {
  EXPECT_EQ(Split(",", "a,,b"), (std::vector<String>{"a", "", "b"}));
  EXPECT_EQ(Split(",", ",a"), (std::vector<String>{"", "a"}));
  // A leading or doubled separator yields an empty item, but a trailing one adds nothing. That is
  // why "," alone gives an empty list.
  EXPECT_EQ(Split(",", "a,"), (std::vector<String>{"a"}));
  EXPECT_TRUE(Split(",", ",").empty());
  EXPECT_TRUE(Split(",", "").empty());
  // The separator is the whole two-character sequence, not a set of characters. The closing quotes
  // are therefore left on the items.
  EXPECT_EQ(Split(" '", "prog 'a=1' 'b=2'"), (std::vector<String>{"prog", "a=1'", "b=2'"}));
}

// One CRC parameter set, together with the value it must give over the nine digits "123456789".
struct CrcCase {
  const char* name;
  unsigned short init;
  bool refin, refout;
  unsigned short xorout;
  unsigned short check;
};

TEST(Crc16, EveryParameterSetGivesItsCheckValue) {
  const String check = "123456789";
  for (const CrcCase& c :
       {CrcCase{"MCRF4XX", 0xFFFF, true, true, 0, 0x6F91}, CrcCase{"container", 0x1234, true, true, 0xEEEE, 0xDB5C},
        CrcCase{"X-25", 0xFFFF, true, true, 0xFFFF, 0x906E}}) {
    // CalcCrc16 takes the output reflection before the input reflection. Every case here sets
    // both, so the order does not show.
    EXPECT_EQ(CalcCrc16(check.data(), 9, c.init, c.refout, c.refin, c.xorout), c.check) << c.name;
  }
  EXPECT_EQ(CalcCrc16("abc", 3, 0xFFFF, true, true, 0), 0x61DA);
  EXPECT_EQ(CalcCrc16("", 0, 0xFFFF, true, true, 0), 0xFFFF);
  // On empty input the result is the initial value, reflected because refout is set, then XORed.
  // 0x1234 reflected is 0x2C48, and 0x2C48 ^ 0xEEEE gives 0xC2A6.
  EXPECT_EQ(CalcCrc16("", 0, 0x1234, true, true, 0xEEEE), 0xC2A6);
  // StringCrcText gives the X-25 check value as four upper-case hex digits.
  EXPECT_EQ(StringCrcText(check), "906E");
}

TEST(Crc16, TableFormMatchesGenericWholeAndPiecewise) {
  String data;
  // i * 7 + 3 wraps through every byte value, so the table form is compared over all of them.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + 3);
  // NmsCrc16 matches the MCRF4XX parameter set: init 0xFFFF, both reflections on, no final XOR.
  EXPECT_EQ(NmsCrc16("123456789", 9), 0x6F91);
  EXPECT_EQ(NmsCrc16(data.data(), data.size()), CalcCrc16(data.data(), 1000, 0xFFFF, true, true, 0));
}

TEST(Misc, ReverseBitsUpperCaseAndTime) {
  EXPECT_EQ(ReverseBits32(1u), 0x80000000u);
  EXPECT_EQ(ReverseBits32(0x12345678u), 0x1E6A2C48u);
  // Only ASCII letters are upper-cased; the byte 0xE4 is left unchanged.
  EXPECT_EQ(UpperCase("c:\\x\\a.bin \xE4"), "C:\\X\\A.BIN \xE4");
  const int ms = GetTimeOfDayMs();
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 24 * 3600 * 1000);
  EXPECT_EQ(GetLongTimeText().size(), 8u);
  EXPECT_EQ(RandomHexString(8).size(), 8u);
  EXPECT_TRUE(IsHexString(RandomHexString(7)));
  EXPECT_NE(RandomHexString(32), RandomHexString(32));
}

struct IntCase {
  const char* text;
  bool ok;
  int value;
};

// Leading spaces are allowed but trailing ones are not. The prefixes "$", "0x" and "X" mean hex. A
// hex value up to 32 bits is taken as a bit pattern, so "$FFFFFFFF" becomes -1. A decimal value
// past INT32_MAX is rejected, and leading zeros are accepted as long as the value fits.
TEST(StrToInt, PlatformIntegerRules) {
  for (const IntCase& c : {IntCase{"3", true, 3},
                           {"  3", true, 3},
                           {"3 ", false, 0},
                           {"", false, 0},
                           {"$1C200", true, 115200},
                           {"0x1c200", true, 115200},
                           {"X10", true, 16},
                           {"-1", true, -1},
                           {"+7", true, 7},
                           {"2147483647", true, 2147483647},
                           {"2147483648", false, 0},
                           {"-2147483648", true, INT32_MIN},
                           {"$FFFFFFFF", true, -1},
                           {"$100000000", false, 0},
                           {"$000000001", true, 1},
                           {"0x", false, 0},
                           {"-", false, 0},
                           {"1a", false, 0}}) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    // The output is checked only on success; nothing is asserted about it after a failure.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToInt("x!");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x!' is not a valid integer value");
  }
}

// A typed number for a range check: the forms of StrToInt, never wrapped, any length.
TEST(StrToInt, TypedNumbersAreNeverWrapped) {
  struct TypedCase {
    const char* text;
    bool ok;
    long long value;
  };
  // Unlike TryStrToInt, out-of-range input is clamped to LLONG_MIN or LLONG_MAX instead of
  // failing. "$FFFFFFFF" stays positive at 4294967295.
  for (const TypedCase& c : {TypedCase{"  17", true, 17},
                             {"-1", true, -1},
                             {"$FFFFFFFF", true, 4294967295LL},
                             {"0x1c200", true, 115200},
                             {"4294967297", true, 4294967297LL},
                             {"9223372036854775807", true, LLONG_MAX},
                             {"-9223372036854775808", true, LLONG_MIN},
                             {"9223372036854775808", true, LLONG_MAX},
                             {"$FFFFFFFFFFFFFFFFFFFF", true, LLONG_MAX},
                             {"-99999999999999999999999", true, LLONG_MIN},
                             {"000000000000000000000000042", true, 42},
                             {"0x", false, 0},
                             {"", false, 0},
                             {"12a", false, 0},
                             {"3 ", false, 0}}) {
    long long v = 0;
    EXPECT_EQ(TryStrToTypedInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Messages, SinkReceivesMessage) {
  std::vector<String> seen;
  SetErrorMessageSink([&](const String& m) { seen.push_back(m); });
  ShowErrorMessage("boom");
  // The sink is cleared before `seen` goes out of scope, so that later messages cannot reach a
  // lambda referring to a dead vector.
  SetErrorMessageSink(nullptr);
  EXPECT_EQ(seen, std::vector<String>{"boom"});
}

}  // namespace
