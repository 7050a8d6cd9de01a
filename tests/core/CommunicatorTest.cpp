#include <gtest/gtest.h>

#include <future>

#include "ScriptedDevice.h"
#include "base/VelorBase.h"
#include "comm/PortConversions.h"
#include "comm/TCommPort.h"
#include "nms/core/TVelorNmsCommunicator.h"

namespace {

using S = ScriptedDevice;

class CommunicatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    comm.vSetCommPort(&port);
    port.SetComPort(tdGetComPortFromNumber(7));
    port.DisableEvents();
    port.Open();
    ASSERT_TRUE(port.bGetConnected());
  }
  void TearDown() override { port.Close(); }

  std::vector<String> Log() { return comm.GetLog().Lines(); }
  bool LogHas(const String& line) {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }
  static Uint16 DestAddr(const String& request) {
    return static_cast<Uint16>(static_cast<Uint8>(request[3]) << 8 | static_cast<Uint8>(request[4]));
  }

  ScriptedDevice device;
  TCommPort port{nullptr};
  TVelorNmsCommunicator comm;
};

TEST_F(CommunicatorTest, LocalReadTakesAckThenValueAndLogsTheExchange) {
  device.vSetScript([](const String&) { return std::vector<String>{S::Ack(), S::Value(0x1C24, String("\x00\xC8", 2))}; });
  comm.u16SourceAddress = 1;
  EXPECT_EQ(comm.GetNmsValue(0x1C24), TValueString(String("\x00\xC8", 2)));
  const auto log = Log();
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[0], "\r\nTVelorNmsCommunicator::GetNmsValue");
  EXPECT_EQ(log[1], TVelorNmsCommunicator::SEPARATOR);
  EXPECT_EQ(log[2], "<<Operation time: 0ms>>");
  EXPECT_EQ(log[3], "TX: \\00\\00\\00\\00\\00\\00\\01\\00\\3A\\1C\\24");
  EXPECT_EQ(log[4], "[HEADER][FType=\\00][ReqID=\\00\\00][DestAddr=\\00\\00][SrcAddr=\\00\\01][TTL=\\00]\r\n"
                    "[GETVAL][DType=\\3A][NmsID=1.3108]");
  EXPECT_EQ(log[5], "RX: \\00\\00\\00\\00\\00\\00\\00\\00");
  EXPECT_EQ(log[6].substr(log[6].find("\r\n") + 2), "[ACK][DType=\\22][AckCmd=\\3A][AckType=\\00]");
  EXPECT_EQ(log[7].rfind("<<Operation time: ", 0), 0u);
  EXPECT_EQ(log.back(), TVelorNmsCommunicator::SEPARATOR);
}

struct SequenceCase {
  const char* name;
  bool write;
  bool awaitAnswer;
  Uint16 dest;
  std::vector<String> answers;
  String expected;
  const char* errorLine;  // a line the log must hold, or null
};

TEST_F(CommunicatorTest, AnswerSequences) {
  const String v = "AB";
  const std::vector<SequenceCase> cases = {
      {"remote read", false, true, 5, {S::Ack(0x3A, 2), S::Value(1, v)}, v, nullptr},
      {"remote read without ACK_SENT", false, true, 5, {S::Ack(0x3A, 1), S::Value(1, v)}, "",
       "ERROR: **ACK_SENT timeout**"},
      {"read answered by a VALUE first", false, true, 0, {S::Value(1, v)}, "", nullptr},
      {"read answered by an ERROR", false, true, 0, {S::Ack(), S::Error(0x3A, 7)}, "",
       "ERROR: '*Invalid Error Code*'**"},
      {"local write awaiting the value", true, true, 0, {S::Ack(0x45), S::Value(1, "XY")}, "XY", nullptr},
      {"local write without answer", true, false, 0, {S::Ack(0x45)}, v, nullptr},
      {"remote write", true, true, 5, {S::Ack(0x45), S::Ack(0x45, 2), S::Value(1, v)}, v, nullptr},
      {"remote write, second ACK not sent on", true, true, 5, {S::Ack(0x45), S::Ack(0x45, 1)}, "",
       "ERROR: **ACK_SENT timeout (5s)**"},
      {"remote write, second answer an ERROR", true, true, 5, {S::Ack(0x45), S::Error(0x45, 9)}, "",
       "ERROR: '*Invalid Error Code*'**"},
      {"write answered by an ERROR", true, true, 0, {S::Error(0x45, 0x0102)}, "",
       "ERROR: '*Invalid Error Code*'**"},
      {"write answered by neither", true, true, 0, {S::Value(1, v)}, "", "ERROR: **TIMEOUT (5s)**"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    comm.vClearLog();
    comm.u16DestinationAddress = c.dest;
    device.vSetScript([answers = c.answers](const String&) { return answers; });
    const TValueString result = c.write ? comm.SetNmsValue(0x1C1D, c.awaitAnswer, v) : comm.GetNmsValue(0x1C1D);
    EXPECT_EQ(result.strGetString(), c.expected);
    if (c.errorLine) {
      EXPECT_TRUE(LogHas(c.errorLine)) << "missing " << c.errorLine;
    } else {
      for (const auto& l : Log()) EXPECT_NE(l.rfind("ERROR:", 0), 0u) << l;
    }
  }
}

TEST_F(CommunicatorTest, ErrorAnswerSetsCodeAndCommandUntilTheNextExchange) {
  device.vSetScript([](const String&) { return std::vector<String>{S::Error(0x45, 0x0102)}; });
  comm.SetNmsValue(0x1C1D, true, "x");
  EXPECT_EQ(comm.u16LastErrorCode.load(), 258);
  EXPECT_EQ(comm.u16LastErrorCmd.load(), 0x45);
  struct Texts : TNmsErrorTextSource {
    String strGetErrorText(Uint16 code) const override { return code == 258 ? "Value out of range" : "?"; }
  } texts;
  comm.vSetErrorTextSource(&texts);
  comm.SetNmsValue(0x1C1D, true, "x");
  EXPECT_TRUE(LogHas("ERROR: 'Value out of range'**"));
  device.vSetScript([](const String&) { return std::vector<String>{S::Ack(), S::Value(1, "v")}; });
  comm.GetNmsValue(1);
  EXPECT_EQ(comm.u16LastErrorCode.load(), 0xFFFF);
}

TEST_F(CommunicatorTest, RequestsCarryAddressesSubUnitAndNoAnswerFlag) {
  device.vSetScript([](const String&) { return std::vector<String>{S::Ack(0x45)}; });
  comm.u16DestinationAddress = 0x1234;
  comm.u8SubUnit = 3;
  comm.u16SourceAddress = 0x0042;
  comm.u8TimeOut = 0;
  comm.SetNmsValue(0x1C1F, false, "blk");
  ASSERT_TRUE(device.bWaitForRequests(1));
  const String request = device.Requests()[0];
  EXPECT_EQ(static_cast<Uint8>(request[0]), 0x20);  // FType: no final answer wanted
  EXPECT_EQ(DestAddr(request), 0x3234);
  EXPECT_EQ(request.substr(5, 2), String("\x00\x42", 2));
  EXPECT_EQ(request.substr(8), String("\x45\x05\x1C\x1F", 4) + "blk");
}

TEST_F(CommunicatorTest, SilentDeviceWithZeroTimeOutChecksOnceAndRetriesAreCounted) {
  device.vSetScript([](const String&) { return std::vector<String>{}; });
  comm.u8TimeOut = 0;
  comm.u32RetryCount = 2;
  EXPECT_TRUE(comm.GetNmsValueRetry(0x1C20).bIsEmpty());
  EXPECT_TRUE(comm.bNoResponse.load());
  EXPECT_EQ(comm.strGetLastError(), "No response from NMS device!");
  EXPECT_TRUE(LogHas("ERROR: **TIMEOUT**"));
  ASSERT_TRUE(device.bWaitForRequests(3));
  EXPECT_EQ(device.Requests().size(), 3u);
}

TEST_F(CommunicatorTest, TheLastOutcomeTellsASilentDeviceFromARefusal) {
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoNONE);
  comm.u8TimeOut = 0;
  const struct {
    const char* name;
    std::vector<String> answers;
    TdExchangeOutcome outcome;
  } cases[] = {
      {"answered", {S::Ack(), S::Value(1, "v")}, TdExchangeOutcome::eoANSWERED},
      {"silent", {}, TdExchangeOutcome::eoNO_ANSWER},
      {"error answer", {S::Ack(), S::Error(0x3A, 7)}, TdExchangeOutcome::eoREFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.vSetScript([answers = c.answers](const String&) { return answers; });
    comm.u8TimeOut = c.answers.empty() ? 0 : 5;
    comm.GetNmsValue(0x1C24);
    EXPECT_EQ(comm.tdGetLastOutcome(), c.outcome);
  }
}

TEST_F(CommunicatorTest, ACancelEndsTheExchangeUnderWayAndSendsNothingMore) {
  device.vSetScript([](const String&) { return std::vector<String>{}; });
  comm.u8TimeOut = 44;
  auto exchange = std::async(std::launch::async, [&] { return comm.GetNmsValue(0x1C20); });
  ASSERT_TRUE(device.bWaitForRequests(1));
  comm.vCancel();
  ASSERT_EQ(exchange.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(exchange.get().bIsEmpty());
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoCANCELLED);
  EXPECT_TRUE(LogHas("ERROR: **INTERRUPTED**"));
  // Later exchanges return at once and write nothing to the device.
  comm.u32RetryCount = 3;
  EXPECT_TRUE(comm.SetNmsValueRetry(1, true, "x").bIsEmpty());
  EXPECT_EQ(comm.tdGetLastOutcome(), TdExchangeOutcome::eoCANCELLED);
  EXPECT_EQ(device.Requests().size(), 1u);
}

TEST_F(CommunicatorTest, ArrayCommands) {
  device.vSetScript([](const String& request) {
    const String value = request.substr(12);  // after header, DType, length and id
    if (value[0] == 0x03) return std::vector<String>{S::Ack(0x45), S::Value(1, String("\x00\x01", 2) + "item")};
    if (value[0] == 0x02) return std::vector<String>{S::Ack(0x45), S::Value(1, String("\x00\x01", 2) + value.substr(1))};
    return std::vector<String>{S::Ack(0x45), S::Value(1, "\x06")};
  });
  EXPECT_EQ(comm.GetNmsArrayItem(0x1001, 0x0102).strGetString(), "item");
  EXPECT_EQ(device.Requests().back().substr(12), String("\x03\x01\x02", 3));
  EXPECT_EQ(comm.SetNmsArrayItem(0x1001, TValueString("new")).strGetString(), "new");
  EXPECT_EQ(comm.ResetNmsArray(0x1001).strGetString(), "\x06");
  EXPECT_FALSE(comm.bNoResponse.load());
}

TEST(CommunicatorLog, KeepsTheNewestThousandLines) {
  TVelorNmsCommunicator comm;
  for (int i = 0; i < 1005; ++i) comm.vAddLogLine(IntToStr(i));
  const auto log = comm.GetLog();
  ASSERT_EQ(log.Count(), 1000u);
  EXPECT_EQ(log[0], "5");
  EXPECT_EQ(log[999], "1004");
  EXPECT_TRUE(comm.GetNmsValue(1).bIsEmpty());  // no port: an empty result, nothing raised
}

}  // namespace
