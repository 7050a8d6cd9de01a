#pragma once
// Fixed-width names used throughout the NMS library, and the byte-string text type.
#include <cstdint>
#include <stdexcept>
#include <string>

using Uint8 = std::uint8_t;
using Uint16 = std::uint16_t;
using Uint32 = std::uint32_t;

/// An 8-bit text whose characters are bytes (NUL allowed). Positions in the library's own
/// operations that say "1-based" refer to String index + 1.
using String = std::string;
using AnsiString = std::string;

/// The general error raised by the shared functions and the storage layer.
class Exception : public std::runtime_error {
public:
  explicit Exception(const String& message) : std::runtime_error(message) {}
};

/// A text that is not a valid integer ("'%s' is not a valid integer value").
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

/// A file that cannot be opened, read or written.
class EFileError : public Exception {
public:
  using Exception::Exception;
};
