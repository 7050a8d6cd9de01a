#include "comm/SerialDevice.h"

#include "base/VelorBase.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comm/Termios2.h"

String strSystemErrorText(int error) { return strErrnoText(error) + "\r\n"; }

std::shared_ptr<TSerialDevice> TSerialDevice::pOpen(const String& path, int& error) {
  error = 0;
  TFileDescriptor fd;
  do {
    // O_NOCTTY: the port must never become the controlling terminal of the process, or a
    // hang-up on the line would send it SIGHUP.
    fd.vReset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  } while (!fd.bValid() && errno == EINTR);
  if (!fd.bValid()) {
    error = errno;
    return nullptr;
  }
  // A path that is no terminal (a regular file, a folder) is no serial port either.
  if (!::isatty(fd.iGet())) {
    error = ENOTTY;
    return nullptr;
  }
  // TIOCEXCL alone does not keep out a second opener with CAP_SYS_ADMIN (root), so the
  // exclusive flock is what makes the open exclusive; TIOCEXCL still helps against
  // programs that do not lock.
  if (::flock(fd.iGet(), LOCK_EX | LOCK_NB) != 0) {
    error = (errno == EWOULDBLOCK) ? EBUSY : errno;
    return nullptr;
  }
  if (::ioctl(fd.iGet(), TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    error = errno;
    return nullptr;
  }
  // Low latency makes the driver hand over received bytes at once instead of batching them
  // for a timer tick. Drivers without serial_struct (pseudo-terminals, some USB adapters)
  // refuse both requests; the port works the same without it.
  struct serial_struct serial {};
  if (::ioctl(fd.iGet(), TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd.iGet(), TIOCSSERIAL, &serial);
  }
  return std::shared_ptr<TSerialDevice>(new TSerialDevice(std::move(fd)));
}

bool TSerialDevice::bFail(int error) {
  _last_error = error;
  return false;
}

bool TSerialDevice::bApplySettings(const TSerialSettings& settings) {
  tcflag_t size = 0;
  switch (settings.u8DataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return bFail(EINVAL);
  }
  struct termios tio {};
  if (::tcgetattr(_fd.iGet(), &tio) != 0) return bFail(errno);
  ::cfmakeraw(&tio);
  // CLOCAL: the modem's carrier line does not gate the port (a radio modem may not drive
  // it). HUPCL: the last close drops DTR and RTS, as closing the port always did.
  tio.c_cflag |= CLOCAL | CREAD | HUPCL;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= size;
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  switch (settings.tdParityBits) {
    case pbOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case pbEven:
      tio.c_cflag |= PARENB;
      break;
    case pbMark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case pbSpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (settings.bParityCheck && settings.tdParityBits != pbNoParity) tio.c_iflag |= INPCK;
  if (settings.tdStopBits != sbOne) tio.c_cflag |= CSTOPB;
  if (settings.bHardwareFlow) tio.c_cflag |= CRTSCTS;
  if (settings.bXonXoffOut) tio.c_iflag |= IXON;
  if (settings.bXonXoffIn) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = static_cast<cc_t>(settings.cXonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(settings.cXoffChar);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(_fd.iGet(), TCSANOW, &tio) != 0) return bFail(errno);

  // Every rate goes through termios2, the B constants included: one path sets the input
  // and output rate alike, and the read-back tells what the driver really does.
  if (int error = iSetTermios2BaudRate(_fd.iGet(), settings.u32BaudRate); error != 0) return bFail(error);
  Uint32 rate = 0;
  if (int error = iGetTermios2BaudRate(_fd.iGet(), rate); error != 0) return bFail(error);
  if (rate != settings.u32BaudRate) return bFail(EINVAL);
  return true;
}

bool TSerialDevice::bReadSettings(TSerialSettings& settings) {
  struct termios tio {};
  if (::tcgetattr(_fd.iGet(), &tio) != 0) return bFail(errno);
  Uint32 rate = 0;
  if (int error = iGetTermios2BaudRate(_fd.iGet(), rate); error != 0) return bFail(error);
  settings.u32BaudRate = rate;
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      settings.u8DataBits = 5;
      break;
    case CS6:
      settings.u8DataBits = 6;
      break;
    case CS7:
      settings.u8DataBits = 7;
      break;
    default:
      settings.u8DataBits = 8;
      break;
  }
  if ((tio.c_cflag & PARENB) == 0)
    settings.tdParityBits = pbNoParity;
  else if (tio.c_cflag & CMSPAR)
    settings.tdParityBits = (tio.c_cflag & PARODD) ? pbMark : pbSpace;
  else
    settings.tdParityBits = (tio.c_cflag & PARODD) ? pbOdd : pbEven;
  settings.bParityCheck = (tio.c_iflag & INPCK) != 0;
  settings.tdStopBits = (tio.c_cflag & CSTOPB) ? sbTwo : sbOne;
  settings.bHardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
  settings.bXonXoffOut = (tio.c_iflag & IXON) != 0;
  settings.bXonXoffIn = (tio.c_iflag & IXOFF) != 0;
  settings.cXonChar = static_cast<char>(tio.c_cc[VSTART]);
  settings.cXoffChar = static_cast<char>(tio.c_cc[VSTOP]);
  return true;
}

bool TSerialDevice::bSetModemLine(int line, bool raised) {
  if (::ioctl(_fd.iGet(), raised ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
  if (errno == ENOTTY || errno == EINVAL) return true;
  return bFail(errno);
}

bool TSerialDevice::bSetDTR(bool raised) { return bSetModemLine(TIOCM_DTR, raised); }
bool TSerialDevice::bSetRTS(bool raised) { return bSetModemLine(TIOCM_RTS, raised); }
bool TSerialDevice::bFlushInput() { return bFlush(TCIFLUSH); }
bool TSerialDevice::bFlushOutput() { return bFlush(TCOFLUSH); }

bool TSerialDevice::bFlush(int queue) {
  if (::tcflush(_fd.iGet(), queue) == 0) return true;
  return bFail(errno);
}

Uint32 TSerialDevice::u32GetInputCount() {
  int count = 0;
  if (::ioctl(_fd.iGet(), FIONREAD, &count) != 0 || count < 0) {
    _last_error = errno;
    return 0;
  }
  return static_cast<Uint32>(count);
}

long TSerialDevice::iRead(char* buffer, std::size_t size, int& error) {
  error = 0;
  for (;;) {
    const ssize_t n = ::read(_fd.iGet(), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

bool TSerialDevice::bWrite(const String& data, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::size_t done = 0;
  int error = 0;
  while (done < data.size() && error == 0) {
    const ssize_t n = ::write(_fd.iGet(), data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      error = EIO;  // A terminal never accepts nothing; do not go round again.
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      error = errno;
      break;
    }
    // The driver's output queue is full: wait for room, within what is left of the limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error = ETIMEDOUT;
      break;
    }
    struct pollfd pfd {
      _fd.iGet(), POLLOUT, 0
    };
    const int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR)
      error = errno;
    else if (rc > 0 && (pfd.revents & POLLOUT) == 0)
      error = EIO;  // POLLERR, POLLHUP or POLLNVAL without room: the line is gone.
  }
  if (error == 0) return true;
  // Whatever the driver still queues of this write is dropped with it.
  (void)::tcflush(_fd.iGet(), TCOFLUSH);
  return bFail(error);
}
