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

#include <filesystem>
#include <random>
#include <string>

/// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    _path = std::filesystem::temp_directory_path() / ("velor_values_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (_path / name).string(); }
  const std::filesystem::path& Path() const { return _path; }

private:
  std::filesystem::path _path;
};

/// Lines joined with CR LF after each, as the XML documents are written.
inline String CrLfLines(std::initializer_list<const char*> lines) {
  String text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}
