// The simulator's manual page lists its options with the very text of --help, so the two
// cannot drift apart.
#include <gtest/gtest.h>

#include "base/VelorBase.h"
#include "sim/TSimOptions.h"

namespace {

/// The manual's OPTIONS block (between .nf and .fi), roff escapes undone.
String ManualOptions(const String& page) {
  const std::size_t section = page.find(".SH OPTIONS\n");
  if (section == String::npos) return "<no OPTIONS section>";
  const std::size_t begin = page.find(".nf\n", section);
  const std::size_t end = page.find(".fi\n", begin);
  if (begin == String::npos || end == String::npos) return "<no .nf/.fi block>";
  String text = page.substr(begin + 4, end - begin - 4);
  for (std::size_t at = text.find("\\e"); at != String::npos; at = text.find("\\e", at + 1)) text.replace(at, 2, "\\");
  return text;
}

TEST(SimManual, ListsTheOptionsExactlyAsHelpDoes) {
  const String help = strSimUsage();
  const std::size_t options = help.find("Options:\n");
  ASSERT_NE(options, String::npos);
  const String page = ReadFileBytes(String(VELOR_SOURCE_DIR) + "/docs/man/velor-nms-sim.1.in");
  EXPECT_EQ(ManualOptions(page), help.substr(options));
}

}  // namespace
