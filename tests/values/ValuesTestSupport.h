#pragma once
// Shared helpers of the value-model tests: byte literals and a capture of error messages.
#include <gtest/gtest.h>
#include "support/TempFolder.h"
#include "support/TestData.h"

#include <initializer_list>
#include <mutex>
#include <vector>

#include "base/VelorBase.h"

using velor_test::Bytes;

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

#include <filesystem>
#include <random>
#include <string>

using TempDir = velor_test::TTempFolder;

/// Lines joined with CR LF after each, as the XML documents are written.
inline String CrLfLines(std::initializer_list<const char*> lines) {
  String text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}
