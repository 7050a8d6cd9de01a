#pragma once
// Pseudo-terminal pairs standing in for serial lines: the port opens the slave end through
// a folder of COM<n> links named by VELOR_NMS_PORT_DIR, the test plays the device at the
// master end. Every descriptor and link is released when the objects go away.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>
#include "support/TestData.h"

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "base/TFileDescriptor.h"
#include "base/VelorTypes.h"

namespace velor_test {

using namespace std::chrono_literals;

/// Generous: these waits end with the event, the deadline only catches a hang.
constexpr std::chrono::milliseconds kDeadline = 10s;

class TPty {
public:
  TPty() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    _master.vReset(master);
    _slave.vReset(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    _slave_name = name;
  }
  int iMaster() const { return _master.iGet(); }
  int iSlave() const { return _slave.iGet(); }
  const String& strSlaveName() const { return _slave_name; }
  /// Hangs the line up: the slave end sees POLLHUP and EIO from now on.
  void vCloseMaster() { _master.vReset(); }

  /// Writes all of `bytes` into the master end (as the device sending them).
  void vSend(const String& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(iMaster(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0) << "write into the master end failed";
      done += static_cast<std::size_t>(n);
    }
  }

  /// Reads exactly `count` bytes from the master end (what the port sent); fewer when the
  /// deadline passes.
  String strReceive(std::size_t count) const {
    String bytes;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (bytes.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd pfd {
        iMaster(), POLLIN, 0
      };
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(iMaster(), buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

private:
  TFileDescriptor _master;
  TFileDescriptor _slave;
  String _slave_name;
};

/// A temporary folder of COM<n> links, announced through VELOR_NMS_PORT_DIR.
class TPortDir {
public:
  TPortDir() {
    char pattern[] = "/tmp/velor-ports-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    _dir = pattern;
    ::setenv("VELOR_NMS_PORT_DIR", _dir.c_str(), 1);
  }
  ~TPortDir() {
    ::unsetenv("VELOR_NMS_PORT_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(_dir, ignored);
  }
  /// COM<number> becomes a link to `target`.
  void vLink(unsigned number, const String& target) const { std::filesystem::create_symlink(target, strPath(number)); }
  String strPath(unsigned number) const { return _dir + "/COM" + std::to_string(number); }

private:
  String _dir;
};

/// Checks `condition` until it holds or the deadline passes; for states that have no
/// event of their own to wait on.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace velor_test
