#pragma once
// Shared helpers of the packet tests: byte literals and a capture of the error messages.
#include <gtest/gtest.h>
#include "support/TestData.h"

#include <initializer_list>
#include <vector>

#include "base/VelorBase.h"
#include "comm/TNmsFrameAssembler.h"

using velor_test::Bytes;

/// Received form of a packet: its bytes followed by the CRC, as the port queues them.
inline String WithCrc(const String& packet) { return strBuildNmsFrame(packet).substr(3); }

/// Routes ShowErrorMessage into `messages` for the test's lifetime.
class MessageCapture : public ::testing::Test {
protected:
  void SetUp() override {
    SetErrorMessageSink([this](const String& m) { messages.push_back(m); });
  }
  void TearDown() override { SetErrorMessageSink(nullptr); }
  std::vector<String> messages;
};
