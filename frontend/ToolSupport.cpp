#include "frontend/ToolSupport.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/VelorBase.h"

namespace {

/// The user's home folder: $HOME, else the password entry's. False, with the warning line,
/// when there is none, or it does not exist: then there is no private place for the logs,
/// and a shared one (such as /tmp) would show them to every user.
bool bGetHomeFolder(String& home, String& warning) {
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    // The reentrant form: the tools' other threads may look names up too.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  const String keep = "; set VELOR_NMS_LOG_DIR to keep them";
  if (home.empty()) {
    warning = "WARNING: logs not written: no home folder (HOME is not set and user " + std::to_string(::getuid()) +
              " has no password entry)" + keep;
    return false;
  }
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A home such as /nonexistent is no place to make folders in (as root it would be made).
    warning = "WARNING: logs not written: the home folder " + home + " does not exist" + keep;
    return false;
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return true;
}

/// Makes `folder` and every missing folder above it with mode 0700.
void vMakeFolders(const String& folder) {
  struct stat there {};
  if (folder.empty() || ::stat(folder.c_str(), &there) == 0) return;
  if (const std::size_t slash = folder.rfind('/'); slash != String::npos) vMakeFolders(folder.substr(0, slash));
  ::mkdir(folder.c_str(), 0700);
}

/// Makes the log folder `path` private: made with mode 0700 (as are the missing folders
/// above it); one that is there already and belongs to the user loses the access of others
/// (an older release made it with the default mode). Any other folder keeps its mode.
void vMakePrivateFolder(const String& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    vMakeFolders(path);
  } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    ::chmod(path.c_str(), 0700);
  }
}

}  // namespace

String strGetVersionLine(const String& tool) { return tool + " " + kVelorVersion; }

String strGetLogDirectory(String& warning) {
  warning.clear();
  const char* dir = std::getenv("VELOR_NMS_LOG_DIR");
  if (dir && *dir) {
    String path = dir;
    if (path.back() != '/') path += '/';
    return path;
  }
  // A tool run from its build tree keeps its logs beside it, where its developer looks.
  String exe = GetExePath();
  const String tree = String(kVelorBuildTree) + "/";
  if (exe.rfind(tree, 0) == 0) return exe;
  // Anywhere else the tool is installed, and its folder belongs to the system: the logs go
  // to the user's state folder. (A relative XDG_STATE_HOME is no setting, as for every
  // other program that reads it.)
  String state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    state = xdg;
  } else {
    String home;
    if (!bGetHomeFolder(home, warning)) return "";
    state = home + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  const String logs = state + "/velor-nms";
  // The logs show the device's traffic and the user's file names: they are the user's
  // alone. A folder that cannot be made shows as the saves' own warnings, with their reason.
  vMakePrivateFolder(logs);
  return logs + "/";
}
