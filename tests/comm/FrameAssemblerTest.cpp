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
  EXPECT_TRUE(frames[0].strSkipped.empty());
  EXPECT_FALSE(frames[1].bCrcOk);
  EXPECT_EQ(frames[1].strRaw, bad);
}

// A false start must cost only itself: the frames behind it come out whole, as soon as
// their last byte is in, and what was given up on is reported once, before them.
TEST(NmsFrame, AFalseStartCostsOnlyItself) {
  const String ack = strBuildNmsFrame(H({0, 0, 0, 0, 0, 0, 0, 0, 0x22, 0x45, 0x01}));
  const String value = strBuildNmsFrame(H({0, 0, 0, 0, 0, 0, 0, 0, 0x4D, 0x03, 0x1C, 0x23, 0x01}));
  String longLength = ack;
  longLength[2] = 0x40;  // the length of a damaged frame says 64 bytes
  String shortLength = ack;
  shortLength[2] = 0x02;  // ... or 2 bytes, ending inside it
  String badCrc = ack;
  badCrc.back() ^= 0x55;
  const struct {
    const char* name;
    String stream;
    Uint16 maxLen;
    std::vector<String> good;     // the good frames, in order
    std::vector<String> skipped;  // what each good frame reports as skipped before it
    std::size_t bad;              // frames reported with a wrong CRC
    Uint32 crcErrors;             // damaged frames counted in all the reports
  } cases[] = {
      {"a lone start byte before an answer", "\x02" + ack + value, 1000, {ack, value}, {"\x02", ""}, 0, 1},
      {"a start byte and garbage", H({0x02, 0x00, 0x40, 0x7F}) + ack, 1000, {ack}, {H({0x02, 0x00, 0x40, 0x7F})}, 0, 1},
      {"two lone start bytes", "\x02\x02" + ack, 1000, {ack}, {"\x02\x02"}, 0, 1},
      {"a start byte, its length above the maximum", "\x02" + ack, 11, {ack}, {""}, 0, 0},
      {"a length too long", longLength + value, 1000, {value}, {longLength}, 0, 1},
      // Its length byte 0x02 begins a frame of its own, which fails inside it.
      {"a length too short", shortLength + value, 1000, {value}, {""}, 1, 2},
      {"a wrong CRC", badCrc + ack, 1000, {ack}, {""}, 1, 1},
      {"a start byte inside a good frame is data",
       strBuildNmsFrame(H({2, 0, 0, 0x12, 0x34})) + ack,
       1000,
       {strBuildNmsFrame(H({2, 0, 0, 0x12, 0x34})), ack},
       {"", ""},
       0,
       0},
      // The damaged answer inside a false start is a damaged frame of its own.
      {"a wrong CRC inside a false start",
       H({0x02, 0x00, 0x40}) + badCrc + value,
       1000,
       {value},
       {H({0x02, 0x00, 0x40}) + badCrc},
       0,
       2},
      {"a wrong CRC inside a damaged frame",
       H({0x02, 0x00, 0x15, 0x7F}) + badCrc + H({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}) + ack,
       1000,
       {ack},
       {""},
       1,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNmsFrameAssembler a;
    a.vSetMaxPacketLen(c.maxLen);
    std::vector<String> good, skipped;
    std::size_t bad = 0;
    Uint32 crcErrors = 0;
    TNmsFrame f;
    for (std::size_t i = 0; i < c.stream.size(); ++i) {
      if (!a.bFeed(c.stream[i], f)) continue;
      crcErrors += f.u32CrcErrors;
      if (!f.bCrcOk) {
        ++bad;
        continue;
      }
      // Reported the moment its own last byte came in.
      EXPECT_EQ(c.stream.substr(i + 1 - f.strRaw.size(), f.strRaw.size()), f.strRaw);
      EXPECT_EQ(f.strPacket, f.strRaw.substr(3));
      good.push_back(f.strRaw);
      skipped.push_back(f.strSkipped);
    }
    EXPECT_EQ(good, c.good);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(crcErrors, c.crcErrors);
    EXPECT_FALSE(a.bInPacket());
  }
}

// A long run of start bytes (a file of 0x02 bytes in a block) keeps the work and the
// bytes held bounded by one frame.
TEST(NmsFrame, StartBytesAsDataStayBounded) {
  TNmsFrameAssembler a;
  const String block = strBuildNmsFrame(String(990, '\x02'));
  auto frames = FeedAll(a, String(3000, '\x02') + block + block);
  EXPECT_LE(a.strGetPacketBuffer().size(), 1005u);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.back().strRaw, block);
  EXPECT_TRUE(frames.back().bCrcOk);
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
