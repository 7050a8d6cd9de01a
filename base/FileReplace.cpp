/*
 * Writes new content to a unique temporary sibling and renames it over the target, so a failure
 * before the rename leaves the old file.
 */
#include "base/FileReplace.h"

#include "base/TFileDescriptor.h"
#include "base/VelorBase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void vReplaceFile(const String& fileName, const std::function<void(const String& tempName)>& writer) {
  String pattern = fileName + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file; the temporary descriptor closes at once, leaving only its name for
  // the writer.
  if (!TFileDescriptor(mkstemp(name.data())).bValid())
    throw EFileError("Cannot create file \"" + fileName + "\". " + strErrnoText(errno));
  const String tempName(name.data());
  try {
    writer(tempName);
    struct stat st {};
    // An existing file's permission bits carry over; a new file gets 0644.
    const mode_t mode = stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    chmod(tempName.c_str(), mode);
    if (std::rename(tempName.c_str(), fileName.c_str()) != 0)
      throw EFileError("Cannot write file \"" + fileName + "\". " + strErrnoText(errno));
  } catch (...) {
    unlink(tempName.c_str());
    throw;
  }
}
