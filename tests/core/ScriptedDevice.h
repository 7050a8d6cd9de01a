#pragma once
// A scripted NMS device on a pseudo-terminal: the port under test opens COM<n> through
// VELOR_NMS_PORT_DIR, and every request frame it writes is handed to a script that returns
// the answer packets to send back (header and payload, framed here).
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/TNmsFrameAssembler.h"
#include "support/NmsAnswerPackets.h"

class ScriptedDevice {
public:
  using Script = std::function<std::vector<String>(const String& request)>;

  explicit ScriptedDevice(int comNumber = 7) {
    int slave = -1;
    if (openpty(&_master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    _slave_name = ttyname(slave);
    close(slave);
    _dir = std::filesystem::temp_directory_path() / ("velor-scripted-" + std::to_string(getpid()));
    std::filesystem::create_directories(_dir);
    _link = _dir / ("COM" + std::to_string(comNumber));
    std::filesystem::remove(_link);
    std::filesystem::create_symlink(_slave_name, _link);
    setenv("VELOR_NMS_PORT_DIR", _dir.c_str(), 1);
    _thread = std::thread([this] { vServe(); });
  }

  ~ScriptedDevice() {
    _stop = true;
    _thread.join();
    close(_master);
    std::filesystem::remove(_link);
  }

  void vSetScript(Script script) {
    std::lock_guard lock(_mutex);
    _script = std::move(script);
  }

  /// Every request packet received so far (header and payload, without the CRC).
  std::vector<String> Requests() {
    std::lock_guard lock(_mutex);
    return _requests;
  }

  /// Waits until `count` requests have been received (generous deadline).
  bool bWaitForRequests(std::size_t count) {
    std::unique_lock lock(_mutex);
    return _cv.wait_for(lock, std::chrono::seconds(20), [&] { return _requests.size() >= count; });
  }

  // Answer packets: a zero header followed by the payload.
  static String Ack(Uint8 cmd = 0x3A, Uint8 type = 0) { return nms_answers::Ack(cmd, type); }
  static String Value(Uint16 id, const String& data) { return nms_answers::Value(id, data); }
  static String Error(Uint8 cmd, Uint16 code) { return nms_answers::Error(cmd, code); }

private:
  void vServe() {
    TNmsFrameAssembler assembler;
    TNmsFrame frame;
    char buffer[4096];
    while (!_stop) {
      pollfd p{_master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(_master, buffer, sizeof buffer);
      if (n <= 0) continue;
      for (ssize_t i = 0; i < n; ++i) {
        if (!assembler.bFeed(buffer[i], frame)) continue;
        const String request = frame.strPacket.substr(0, frame.strPacket.size() - 2);
        std::vector<String> answers;
        {
          std::lock_guard lock(_mutex);
          if (_script) answers = _script(request);
        }
        {
          std::lock_guard lock(_mutex);
          _requests.push_back(request);
        }
        _cv.notify_all();
        // All answers in one write, as a device sends them back to back.
        String bytes;
        for (const auto& a : answers) bytes += strBuildNmsFrame(a);
        if (!bytes.empty() && write(_master, bytes.data(), bytes.size()) < 0) break;
      }
    }
  }

  int _master = -1;
  String _slave_name;
  std::filesystem::path _dir, _link;
  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::condition_variable _cv;
  Script _script;
  std::vector<String> _requests;
  std::thread _thread;
};

#include <ostream>

#include "base/TValueString.h"

// Readable failure messages for byte strings.
inline void PrintTo(const TValueString& v, std::ostream* os) { *os << v.strGetHexText(); }
