#include <gtest/gtest.h>

#include "comm/TNmsFrameAssembler.h"

namespace {

String H(std::initializer_list<int> bytes) {
  String s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::vector<TNmsFrame> FeedAll(TNmsFrameAssembler& a, const String& bytes) {
  std::vector<TNmsFrame> frames;
  TNmsFrame f;
  for (char c : bytes)
    if (a.bFeed(c, f)) frames.push_back(f);
  return frames;
}

TEST(NmsFrame, BuildMatchesLineBytes) {
  EXPECT_EQ(strBuildNmsFrame("abc"), H({0x02, 0x00, 0x03, 0x61, 0x62, 0x63, 0x61, 0xDA}));
  EXPECT_EQ(strBuildNmsFrame(""), H({0x02, 0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_EQ(strBuildNmsFrame(H({0, 0, 0, 0, 2, 0, 1, 0, 0x3A, 0x1C, 0x1C})),
            H({0x02, 0x00, 0x0B, 0, 0, 0, 0, 2, 0, 1, 0, 0x3A, 0x1C, 0x1C, 0xDF, 0xDC}));
}

TEST(NmsFrame, AssemblerCutsFramesOutOfTheStream) {
  TNmsFrameAssembler a;
  // Garbage before the start byte, then abc, a zero-length frame, and a start byte as data.
  auto frames = FeedAll(a, "xy" + strBuildNmsFrame("abc") + strBuildNmsFrame("") + strBuildNmsFrame(H({2, 2})));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].strPacket, H({0x61, 0x62, 0x63, 0x61, 0xDA}));
  EXPECT_EQ(frames[0].strRaw, strBuildNmsFrame("abc"));
  EXPECT_TRUE(frames[0].bCrcOk);
  EXPECT_EQ(frames[1].strPacket, H({0xFF, 0xFF}));
  EXPECT_EQ(frames[2].strPacket.substr(0, 2), H({2, 2}));
}

TEST(NmsFrame, OverlongLengthIsAbandonedAndWrongCrcFlagged) {
  TNmsFrameAssembler a;
  a.vSetMaxPacketLen(10);
  String bad = strBuildNmsFrame("abc");
  bad.back() ^= 1;
  auto frames = FeedAll(a, H({0x02, 0x00, 0x0B}) + strBuildNmsFrame("ok") + bad);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].strPacket.substr(0, 2), "ok");
  EXPECT_FALSE(frames[1].bCrcOk);
}

TEST(NmsFrame, ClearInTheMiddleDiscardsTheFrame) {
  TNmsFrameAssembler a;
  const String f = strBuildNmsFrame("hello");
  FeedAll(a, f.substr(0, 5));
  EXPECT_TRUE(a.bInPacket());
  a.vClear();
  auto frames = FeedAll(a, f.substr(5) + f);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].strRaw, f);
}

}  // namespace
