#pragma once
// Shared helpers of the value-model tests: byte literals and a capture of error messages.
#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <vector>

#include "base/VelorBase.h"

inline String Bytes(std::initializer_list<int> bytes) {
  String s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

/// Collects what ShowErrorMessage shows while it lives (from any thread).
class MessageSink {
public:
  MessageSink() {
    SetErrorMessageSink([this](const String& m) {
      std::lock_guard lock(_mutex);
      _messages.push_back(m);
    });
  }
  ~MessageSink() { SetErrorMessageSink(nullptr); }
  std::vector<String> Messages() const {
    std::lock_guard lock(_mutex);
    return _messages;
  }

private:
  mutable std::mutex _mutex;
  std::vector<String> _messages;
};
