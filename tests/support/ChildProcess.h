#pragma once
// Runs the real executables from tests: spawn with extra environment, collect standard
// output and error, wait with a deadline (a hung child is killed and reported as such).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velor_test {

/// Folder of the built executables: $VELOR_BIN_DIR (set by ctest) or ./bin.
inline std::string BinDir() {
  const char* dir = std::getenv("VELOR_BIN_DIR");
  return dir ? dir : "bin";
}

/// The simulator's command line: its port link COM<com> in `portDir`, received files into
/// `storeDir`, then `extra`.
inline std::vector<std::string> SimulatorArgv(const std::string& portDir, const std::string& storeDir, int com,
                                              const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{BinDir() + "/velor-nms-sim", "--port-dir", portDir, "--com",
                                std::to_string(com),         "--store",    storeDir};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

class ChildProcess {
public:
  /// Starts `argv` with `env` added to (or replacing entries of) this process's environment.
  /// With `terminal`, standard output is a pseudo-terminal (raw, `columns` wide), as for a
  /// person at a terminal; otherwise a pipe, as for a script.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               bool terminal = false, unsigned short columns = 100) {
    int out[2], err[2];
    if (terminal) {
      winsize size{};
      size.ws_col = columns;
      size.ws_row = 24;
      if (openpty(&out[0], &out[1], nullptr, nullptr, &size) != 0) std::abort();
      termios raw{};
      tcgetattr(out[1], &raw);
      cfmakeraw(&raw);
      tcsetattr(out[1], TCSANOW, &raw);
      fcntl(out[0], F_SETFD, FD_CLOEXEC);
      fcntl(out[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(out, O_CLOEXEC) != 0) {
      std::abort();
    }
    if (pipe2(err, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    _out = out[0];
    _err = err[0];
  }
  ~ChildProcess() {
    if (_pid > 0 && !_reaped) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    close(_out);
    close(_err);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool bStarted() const { return _pid > 0; }
  pid_t Pid() const { return _pid; }

  /// Reads standard output until it holds a complete first line (or the deadline passes).
  std::string ReadLine(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (_stdout.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      if (!bPump(end)) break;
    }
    const auto nl = _stdout.find('\n');
    if (nl == std::string::npos) return {};
    std::string line = _stdout.substr(0, nl);
    _stdout.erase(0, nl + 1);
    return line;
  }

  /// Reads output until standard error holds `part` (or the deadline passes); whether it does.
  bool WaitForStderr(const std::string& part, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (_stderr.find(part) == std::string::npos) {
      if (!bPump(end)) break;
    }
    return _stderr.find(part) != std::string::npos;
  }

  void Signal(int sig) {
    if (_pid > 0 && !_reaped) kill(_pid, sig);
  }

  /// Waits for the child to end; returns its exit code, or -1 when it had to be killed at
  /// the deadline (a hang is a failure in its own right).
  int Wait(std::chrono::milliseconds deadline = std::chrono::seconds(120)) {
    if (_reaped) return _exit_code;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (bPump(end)) {
    }
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(_pid, &status, WNOHANG);
      if (r == _pid) break;
      if (std::chrono::steady_clock::now() >= end) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
        _reaped = true;
        _exit_code = -1;
        return -1;
      }
      usleep(2000);  // only reached after both pipes closed: the child is exiting
    }
    _reaped = true;
    _exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return _exit_code;
  }

  const std::string& Stdout() const { return _stdout; }
  const std::string& Stderr() const { return _stderr; }

private:
  // Moves available output into the buffers; false once both pipes are closed or the
  // deadline has passed.
  bool bPump(std::chrono::steady_clock::time_point end) {
    pollfd fds[2] = {{_out_open ? _out : -1, POLLIN, 0}, {_err_open ? _err : -1, POLLIN, 0}};
    if (!_out_open && !_err_open) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? _stdout : _stderr).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? _out_open : _err_open) = false;
      }
    }
    return true;
  }

  pid_t _pid = -1;
  bool _reaped = false;
  int _exit_code = -1;
  int _out = -1, _err = -1;
  bool _out_open = true, _err_open = true;
  std::string _stdout, _stderr;
};

}  // namespace velor_test
