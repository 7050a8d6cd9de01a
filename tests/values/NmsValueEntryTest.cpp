// Entries of a value as a person types them: each type takes what it can hold and refuses the
// rest with a reason, and an entry shown for editing parses back to the same bytes.
#include <gtest/gtest.h>

#include <ostream>

#include "nms/values/NmsValueEntry.h"
#include "nms/values/TNmsValue.h"
#include "nms/values/TVelorNmsValue.h"

namespace {

std::unique_ptr<TNmsValue> ValueOf(const char* type, bool choices = false) {
  TVelorNmsValue definition("2.1");
  definition.vSetValueType(String(type));
  if (choices) {
    definition.vSetChoiseType(String("STATIC"));
    definition.vAddStaticChoise("\\00", "Off");
    definition.vAddStaticChoise("\\05", "High");
  }
  return std::make_unique<TNmsValue>(definition);
}

struct EntryCase {
  const char* name;
  const char* type;
  bool choices;
  const char* text;
  const char* bytes;   // hex, as strGetHexEntry shows them; null: refused
  const char* reason;  // the refusal
};

// Without it the test's name would carry the case's raw bytes (addresses that differ from
// one build, even one run, to the next), and ctest could not find the test again.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class NmsValueEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NmsValueEntry, TakesWhatTheTypeHoldsAndRefusesTheRestWithItsReason) {
  const EntryCase& c = GetParam();
  auto value = ValueOf(c.type, c.choices);
  TValueString bytes("untouched");
  String reason;
  const bool taken = bParseValueEntry(*value, c.text, bytes, reason);
  if (c.bytes) {
    ASSERT_TRUE(taken) << reason;
    EXPECT_EQ(strGetHexEntry(bytes), c.bytes);
    // What the editor shows for those bytes is an entry that gives them again.
    TValueString again;
    ASSERT_TRUE(bParseValueEntry(*value, strGetEntryText(*value, bytes), again, reason)) << reason;
    EXPECT_EQ(again, bytes);
  } else {
    EXPECT_FALSE(taken);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(bytes, TValueString("untouched"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, NmsValueEntry,
    ::testing::Values(EntryCase{"uint8_top", "UINT8", false, "255", "FF", ""},
                      EntryCase{"uint8_over", "UINT8", false, "256", nullptr, "256 is outside 0 to 255"},
                      EntryCase{"uint8_negative", "UINT8", false, "-1", nullptr, "-1 is outside 0 to 255"},
                      EntryCase{"uint16", "UINT16", false, " 4660 ", "12 34", ""},
                      EntryCase{"uint32_top", "UINT32", false, "4294967295", "FF FF FF FF", ""},
                      EntryCase{"uint32_huge", "UINT32", false, "99999999999999999999", nullptr,
                                "99999999999999999999 is outside 0 to 4294967295"},
                      EntryCase{"int8_bottom", "INT8", false, "-128", "80", ""},
                      EntryCase{"int16_negative", "INT16", false, "-2", "FF FE", ""},
                      EntryCase{"int32_over", "INT32", false, "2147483648", nullptr,
                                "2147483648 is outside -2147483648 to 2147483647"},
                      EntryCase{"not_a_number", "UINT16", false, "12a", nullptr, "'12a' is no whole number"},
                      EntryCase{"no_number", "UINT16", false, "  ", nullptr, "no number"},
                      EntryCase{"choice", "UINT8", true, "High", "05", ""},
                      EntryCase{"no_such_choice", "UINT8", true, "Medium", nullptr, "'Medium' is none of the choices"},
                      EntryCase{"boolean", "BOOLEAN", false, "true", "01", ""},
                      EntryCase{"boolean_word", "BOOLEAN", false, "yes", nullptr, "'yes' is none of the choices"},
                      EntryCase{"text", "STRING", false, "Mast 7", "4D 61 73 74 20 37", ""},
                      EntryCase{"bytes", "NONE", false, "0a ff10", "0A FF 10", ""},
                      EntryCase{"bytes_odd", "NONE", false, "0AF", nullptr, "an odd number of hexadecimal digits"},
                      EntryCase{"bytes_not_hex", "NONE", false, "0G", nullptr, "'G' is no hexadecimal digit"},
                      EntryCase{"array_count", "ARRAY", false, "3", nullptr,
                                "the element count of an array changes with its elements"}),
    [](const auto& info) { return String(info.param.name); });

TEST(NmsValueEntryLimits, TextsAndBytesStopAtWhatOneRequestCarries) {
  auto text = ValueOf("STRING");
  TValueString bytes;
  String reason;
  EXPECT_TRUE(bParseValueEntry(*text, String(kNmsMaxValueLength, 'x'), bytes, reason));
  EXPECT_FALSE(bParseValueEntry(*text, String(kNmsMaxValueLength + 1, 'x'), bytes, reason));
  EXPECT_EQ(reason, "254 characters, at most 253");
  EXPECT_FALSE(bParseHexEntry(String(2 * 254, 'A'), kNmsMaxValueLength, bytes, reason));
  EXPECT_EQ(reason, "254 bytes, at most 253");
}

}  // namespace
