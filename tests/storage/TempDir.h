#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it.
#include <filesystem>
#include <random>
#include <string>

class TempDir {
public:
  TempDir() {
    std::random_device rd;
    _path = std::filesystem::temp_directory_path() / ("velor_storage_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(_path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (_path / name).string(); }

private:
  std::filesystem::path _path;
};
