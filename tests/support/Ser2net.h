#pragma once
// The real serial device server (Debian's ser2net) in front of a device path, on a free
// loopback port, either raw TCP or Telnet with the COM port control option (RFC 2217).
// It runs in the foreground as a child of the test, with its configuration and pid file in
// a temporary folder, and is stopped when the object goes away. Tests skip when the
// program is not installed (scripts/setup-deps.sh installs it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace velor_test {

class TSer2net {
public:
  enum TdMode { smRaw, smRfc2217 };

  /// The ser2net executable: on the PATH or in the system folders (it lives in /usr/sbin,
  /// which a user's PATH may lack); empty when it is not installed.
  static std::string strExecutable() {
    std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
    folders += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::stringstream list(folders);
    std::string folder;
    while (std::getline(list, folder, ':')) {
      if (folder.empty()) continue;
      const std::string path = folder + "/ser2net";
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
  }

  /// Starts ser2net serving `device` (opened at 9600 8N1, modem lines ignored) in `mode`.
  /// bReady() tells whether it listens; strError() why not.
  TSer2net(const std::string& device, TdMode mode) {
    const std::string program = strExecutable();
    if (program.empty()) {
      _error = "ser2net is not installed";
      return;
    }
    char pattern[] = "/tmp/velor-ser2net-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      _error = "mkdtemp failed";
      return;
    }
    _dir = pattern;
    _port = iFreePort();
    const std::string accepter = mode == smRfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    std::ofstream(_dir + "/ser2net.yaml") << "connection: &line\n"
                                          << "    accepter: " << accepter << ",127.0.0.1," << _port << "\n"
                                          << "    connector: serialdev," << device << ",9600n81,local\n"
                                          << "    options:\n"
                                          << "      kickolduser: true\n";
    // -n: foreground; -u: no UUCP lock files in the system's lock folder.
    _process = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "-n", "-u", "-c", _dir + "/ser2net.yaml", "-P", _dir + "/ser2net.pid"});
    if (!_process->bStarted()) {
      _error = "ser2net could not be started";
      return;
    }
    // ser2net tells nobody when it listens; the kernel's socket table does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bListening()) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(_process->Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid != 0) {
        _process->Wait(std::chrono::seconds(1));
        _error = "ser2net ended at once: " + _process->Stderr() + _process->Stdout();
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        _error = "ser2net does not listen on port " + std::to_string(_port);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    _ready = true;
  }

  ~TSer2net() {
    if (_process && _process->bStarted()) {
      _process->Signal(SIGTERM);
      _process->Wait(std::chrono::seconds(10));
    }
    if (!_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(_dir, ignored);
    }
  }
  TSer2net(const TSer2net&) = delete;
  TSer2net& operator=(const TSer2net&) = delete;

  /// Ends the server at once (SIGKILL), as a device server that loses power or crashes:
  /// its connections close without a word. Waits until it has gone.
  void vKill() {
    if (!_process || !_process->bStarted()) return;
    _process->Signal(SIGKILL);
    _process->Wait(std::chrono::seconds(10));
  }

  bool bReady() const { return _ready; }
  const std::string& strError() const { return _error; }
  std::string strPort() const { return std::to_string(_port); }

private:
  /// A port nobody listens on now: bound by the system's choice, then let go again.
  static int iFreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
  }

  /// Whether a socket listens on 127.0.0.1:_port (state 0A in /proc/net/tcp).
  bool bListening() const {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local == wanted && state == "0A") return true;
    }
    return false;
  }

  std::string _dir;
  int _port = 0;
  std::unique_ptr<ChildProcess> _process;
  bool _ready = false;
  std::string _error;
};

}  // namespace velor_test
