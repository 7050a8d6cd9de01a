#pragma once
// An owned file descriptor: closed when the owner goes away, so no failure path of an
// open can leak one.
#include <unistd.h>

#include <utility>

class TFileDescriptor {
public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) : _fd(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor(TFileDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) vReset(std::exchange(other._fd, -1));
    return *this;
  }
  ~TFileDescriptor() { vReset(); }

  int iGet() const { return _fd; }
  bool bValid() const { return _fd >= 0; }
  /// Closes the descriptor held so far and takes `fd`.
  void vReset(int fd = -1) {
    // close() is not retried on EINTR: on Linux the descriptor is released either way.
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

  /// Closes the descriptor now and reports whether the close succeeded (a write may only
  /// fail there, on a file system that writes late); errno is set when it did not.
  bool bClose() {
    const int fd = std::exchange(_fd, -1);
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int _fd = -1;
};
