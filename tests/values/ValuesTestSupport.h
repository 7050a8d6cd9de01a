#pragma once
// Shared helpers of the value-model tests: byte literals and a capture of error messages.
#include <gtest/gtest.h>
#include "support/TempFolder.h"
#include "support/TestData.h"

#include <initializer_list>
#include <mutex>
#include <vector>

#include "base/VelorBase.h"
#include "nms/values/TVelorNmsBase.h"
#include "nms/values/TVelorNmsValue.h"

using velor_test::Bytes;

/// Adds the definition of one value to `base`'s list (which owns it).
inline void DefineValue(TVelorNmsBase& base, const char* id, const char* description, const char* type, bool readable,
                        bool writable) {
  auto* definition = new TVelorNmsValue(id);
  definition->vSetDescription(description);
  definition->vSetValueType(String(type));
  definition->vSetReadable(readable);
  definition->vSetWritable(writable);
  base.pGetValueList()->strAdd(definition, id);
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
