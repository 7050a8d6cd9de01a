#pragma once
// Shared helpers of the packet tests: byte literals and a capture of the error messages.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "base/VelorBase.h"
#include "comm/TNmsFrameAssembler.h"

inline String Bytes(std::initializer_list<int> bytes) {
  String s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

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
