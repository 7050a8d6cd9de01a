#pragma once
// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes away. Every test that needs files or a port folder uses this one.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velor_test {

class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velor-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    _path = pattern;
    _text = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  /// The folder itself.
  const std::filesystem::path& Path() const { return _path; }
  std::string Root() const { return _path.string(); }
  const std::string& strPath() const { return _text; }
  /// A name inside the folder.
  std::string Path(const std::string& name) const { return (_path / name).string(); }
  std::string File(const std::string& name) const { return Path(name); }
  std::string operator/(const std::string& name) const { return Path(name); }

private:
  std::filesystem::path _path;
  std::string _text;
};

}  // namespace velor_test
