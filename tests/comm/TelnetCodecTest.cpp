/*
 * Checks TTelnetCodec, which splits a telnet stream into line data and the replies its commands
 * call for, escapes outgoing data, frames COM-PORT commands and records the server's answers to
 * them. Decode feeds a stream to uDecode in chunks, keeps the data bytes uDecode reports at the
 * front of each chunk, and drains the reply queue after every chunk. A command split between
 * chunks must therefore be carried over inside the codec.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comm/TTelnetCodec.h"
#include "support/Pty.h"

namespace {

using velor_test::Bytes;
using Codec = TTelnetCodec;

// Telnet command bytes: kIac starts every command, and a data byte 0xFF is sent doubled.
constexpr int kIac = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int kNop = 241, GA = 249;
// Option numbers; COMPORT is the RFC 2217 option that carries the serial settings.
constexpr int kBinary = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, COMPORT = 44;

struct TDecoded {
  String strData;
  String strReplies;
};

/// Decodes `stream` cut into pieces of `piece` bytes (0: whole).
TDecoded Decode(Codec& codec, const String& stream, std::size_t piece) {
  TDecoded result;
  // A piece of 0 makes the whole stream one chunk; the max keeps the step at least 1.
  const std::size_t step = piece == 0 ? std::max<std::size_t>(stream.size(), 1) : piece;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    String chunk = stream.substr(at, step);
    // Only the first n bytes of the chunk, n being what uDecode returns, are data; commands and
    // escapes are gone from them.
    result.strData.append(chunk.data(), codec.uDecode(chunk.data(), chunk.size()));
    result.strReplies += codec.strTakeReplies();
  }
  return result;
}

struct TDecodeCase {
  const char* name;
  String stream;
  String data;
  String replies;
};

// The rows print as their names: ctest names a row by its index and this text (a row
// printed as its bytes would give a name that changes with every build).
void PrintTo(const TDecodeCase& row, std::ostream* os) { *os << row.name; }

class TelnetDecode : public testing::TestWithParam<TDecodeCase> {};

// Every row is decoded whole, one byte at a time and in pieces of two and three bytes:
// a command cut anywhere must decode as if it came in one read.
TEST_P(TelnetDecode, GivesTheDataAndTheRepliesHoweverTheStreamIsCut) {
  const TDecodeCase& row = GetParam();
  // A fresh codec for each cut, so no state from an earlier decode joins in.
  for (std::size_t piece : {0, 1, 2, 3}) {
    Codec codec;
    const TDecoded got = Decode(codec, row.stream, piece);
    EXPECT_EQ(got.strData, row.data) << "pieces of " << piece;
    EXPECT_EQ(got.strReplies, row.replies) << "pieces of " << piece;
  }
}

// A COM-PORT answer with 100 value bytes, longer than the codec keeps, so it is dropped whole.
const String kLongSb = [] {
  String s = Bytes({kIac, SB, COMPORT, 101});
  s += String(100, '\x07');
  return s + Bytes({kIac, SE});
}();

// In doubled_ff the four trailing 0xFF give two data bytes. Offers the codec does not want get
// DONT or WONT, while binary, SGA and COM-PORT are accepted, each answered only once.
INSTANTIATE_TEST_SUITE_P(
    Rows, TelnetDecode,
    testing::Values(
        TDecodeCase{"plain", Bytes({1, 2, 0, 13, 10}), Bytes({1, 2, 0, 13, 10}), ""},
        TDecodeCase{"doubled_ff", Bytes({1, kIac, kIac, 2, kIac, kIac, kIac, kIac}), Bytes({1, 0xFF, 2, 0xFF, 0xFF}),
                    ""},
        TDecodeCase{"echo_refused", Bytes({5, kIac, WILL, ECHO_, 6}), Bytes({5, 6}), Bytes({kIac, DONT, ECHO_})},
        TDecodeCase{"unknown_do_refused", Bytes({kIac, DO, TTYPE}), "", Bytes({kIac, WONT, TTYPE})},
        TDecodeCase{"unasked_offers_accepted", Bytes({kIac, WILL, kBinary, kIac, DO, SGA, kIac, DO, COMPORT}), "",
                    Bytes({kIac, DO, kBinary, kIac, WILL, SGA, kIac, WILL, COMPORT})},
        TDecodeCase{"repeated_offer_answered_once", Bytes({kIac, DO, kBinary, kIac, DO, kBinary}), "",
                    Bytes({kIac, WILL, kBinary})},
        TDecodeCase{"withdrawal_of_what_is_off_unanswered", Bytes({kIac, WONT, ECHO_, kIac, DONT, SGA}), "", ""},
        TDecodeCase{"subnegotiation_consumed", Bytes({1, kIac, SB, COMPORT, 107, 0x30, kIac, SE, 2}), Bytes({1, 2}),
                    ""},
        TDecodeCase{"ff_inside_subnegotiation", Bytes({kIac, SB, COMPORT, 101, 0, 0, 0, kIac, kIac, kIac, SE, 3}),
                    Bytes({3}), ""},
        TDecodeCase{"nop_and_go_ahead_consumed", Bytes({kIac, kNop, 4, kIac, GA}), Bytes({4}), ""},
        TDecodeCase{"overlong_subnegotiation_dropped", kLongSb + Bytes({9}), Bytes({9}), ""},
        TDecodeCase{"command_ends_unfinished_subnegotiation", Bytes({kIac, SB, COMPORT, 101, 1, kIac, DO, TTYPE, 8}),
                    Bytes({8}), Bytes({kIac, WONT, TTYPE})}));

// Two copies of every byte value hold 0xFF twice, so escaping adds exactly two bytes, and decoding
// one byte at a time must give the input back.
TEST(TelnetCodec, EveryByteSurvivesEscapingAndDecoding) {
  String all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += all;
  const String escaped = Codec::strEscape(all);
  EXPECT_EQ(escaped.size(), all.size() + 2);
  EXPECT_NE(escaped.find(Bytes({kIac, kIac})), String::npos);
  Codec codec;
  EXPECT_EQ(Decode(codec, escaped, 1).strData, all);
}

TEST(TelnetCodec, ComPortCommandIsFramedAndEscaped) {
  // 115200 is 0x0001C200, sent as four bytes, highest first, after command byte 1, all between
  // kIac SB COMPORT and kIac SE.
  EXPECT_EQ(Codec::strComPortCommand(Codec::kSetBaudRate, Codec::strBaudRateValue(115200)),
            Bytes({kIac, SB, COMPORT, 1, 0, 1, 0xC2, 0, kIac, SE}));
  // A value byte 0xFF is doubled like any other.
  EXPECT_EQ(Codec::strComPortCommand(Codec::kSetBaudRate, Codec::strBaudRateValue(0x1FF)),
            Bytes({kIac, SB, COMPORT, 1, 0, 0, 1, kIac, kIac, kIac, SE}));
  EXPECT_EQ(Codec::u32BaudRateFromValue(Codec::strBaudRateValue(0x1FF)), 0x1FFu);
  // A value shorter than four bytes gives 0.
  EXPECT_EQ(Codec::u32BaudRateFromValue("\x01"), 0u);
}

// The server answers command n as n + 100, for example 101 for a set baud rate, and each kind
// keeps its count and its latest value. Command 0 and the TTYPE subnegotiation are no answers, so
// the total is 4: two baud rates, the data size and the modem state at 107.
TEST(TelnetCodec, ServerAnswersAreRecordedPerCommand) {
  Codec codec;
  const String stream = Bytes({kIac, SB, COMPORT, 101, 0,    0,    0x25, 0x80, kIac, SE,        // baud 9600
                               kIac, SB, COMPORT, 102, 7,    kIac, SE,                          // data size
                               kIac, SB, COMPORT, 101, 0,    0,    1,    kIac, kIac, kIac, SE,  // baud 0x1FF
                               kIac, SB, COMPORT, 0,   kIac, SE,        // a request of the server
                               kIac, SB, COMPORT, 107, 0x30, kIac, SE,  // modem state
                               kIac, SB, TTYPE,   1,   kIac, SE});      // another option
  Decode(codec, stream, 1);
  EXPECT_EQ(codec.GetAnswer(Codec::kSetBaudRate).u32Count, 2u);
  EXPECT_EQ(Codec::u32BaudRateFromValue(codec.GetAnswer(Codec::kSetBaudRate).strValue), 0x1FFu);
  EXPECT_EQ(codec.GetAnswer(Codec::kSetDataSize).u32Count, 1u);
  EXPECT_EQ(codec.GetAnswer(Codec::kSetDataSize).strValue, Bytes({7}));
  EXPECT_EQ(codec.GetAnswer(Codec::kNotifyModemState).u32Count, 1u);
  EXPECT_EQ(codec.GetAnswer(Codec::kSetParity).u32Count, 0u);
  EXPECT_EQ(codec.u32GetAnswerCount(), 4u);
  // An overlong answer is dropped whole, never recorded cut short.
  Decode(codec, kLongSb, 0);
  // The overlong answer is a 101 too, so a baud count still at 2 shows it went unrecorded.
  EXPECT_EQ(codec.GetAnswer(Codec::kSetBaudRate).u32Count, 2u);
  EXPECT_EQ(codec.u32GetDroppedSubnegotiations(), 1u);
}

struct TNegotiationCase {
  const char* name;
  String answer;
  Codec::TdOptionState comport;
  Codec::TdOptionState binary_local;
  Codec::TdOptionState binary_remote;
  String replies;
};

void PrintTo(const TNegotiationCase& row, std::ostream* os) { *os << row.name; }

class TelnetNegotiation : public testing::TestWithParam<TNegotiationCase> {};

// Each row answers the codec's opening offers. The replies may hold only answers to what the
// server itself started, such as the WILL ECHO refused in the accepted row.
TEST_P(TelnetNegotiation, OurOffersEndAcceptedOrRefused) {
  const TNegotiationCase& row = GetParam();
  Codec codec;
  EXPECT_EQ(codec.strStartNegotiation(),
            Bytes({kIac, WILL, kBinary, kIac, DO, kBinary, kIac, WILL, SGA, kIac, DO, SGA, kIac, WILL, COMPORT}));
  // Once WILL COMPORT is sent, the local state stays osAsked until the server answers.
  EXPECT_EQ(codec.tdLocal(COMPORT), Codec::osAsked);
  const TDecoded got = Decode(codec, row.answer, 1);
  EXPECT_EQ(got.strData, "");
  EXPECT_EQ(got.strReplies, row.replies);
  EXPECT_EQ(codec.tdLocal(COMPORT), row.comport);
  EXPECT_EQ(codec.tdLocal(kBinary), row.binary_local);
  EXPECT_EQ(codec.tdRemote(kBinary), row.binary_remote);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TelnetNegotiation,
    testing::Values(
        // Answers to our own requests are not answered again.
        TNegotiationCase{"accepted",
                         Bytes({kIac, DO, COMPORT, kIac, DO, kBinary, kIac, WILL, kBinary, kIac, WILL, ECHO_}),
                         Codec::osOn, Codec::osOn, Codec::osOn, Bytes({kIac, DONT, ECHO_})},
        TNegotiationCase{"comport_refused", Bytes({kIac, DONT, COMPORT, kIac, DO, kBinary, kIac, WILL, kBinary}),
                         Codec::osRefused, Codec::osOn, Codec::osOn, ""},
        TNegotiationCase{"binary_refused", Bytes({kIac, DO, COMPORT, kIac, DONT, kBinary, kIac, WONT, kBinary}),
                         Codec::osOn, Codec::osRefused, Codec::osRefused, ""},
        // Once on, a withdrawal is acknowledged.
        TNegotiationCase{"withdrawn_later",
                         Bytes({kIac, DO, COMPORT, kIac, DO, kBinary, kIac, WILL, kBinary, kIac, DONT, COMPORT, kIac,
                                WONT, kBinary}),
                         Codec::osOff, Codec::osOn, Codec::osOff, Bytes({kIac, WONT, COMPORT, kIac, DONT, kBinary})}));

// A thousand DO requests for options 100 to 199. The first take returns at most kMaxReplies bytes,
// and the empty second take shows that the first emptied the queue.
TEST(TelnetCodec, RepliesToAFloodOfRequestsAreBounded) {
  Codec codec;
  String flood;
  for (int i = 0; i < 1000; ++i) flood += Bytes({kIac, DO, 100 + i % 100});
  Decode(codec, flood, 0);
  EXPECT_LE(codec.strTakeReplies().size(), Codec::kMaxReplies);
  EXPECT_EQ(codec.strTakeReplies(), "");
}

}  // namespace
