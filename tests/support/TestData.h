#pragma once
// Bytes for tests: a byte string written as numbers, and file contents that hold every byte
// value and are the same on every run.
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

#include "base/VelorTypes.h"

namespace velor_test {

/// The bytes given as numbers: Bytes({0x02, 0x00, 0x03}).
inline String Bytes(std::initializer_list<int> bytes) {
  String s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

/// `size` bytes of a linear congruential sequence started at `seed`.
inline String strTestData(std::size_t size, unsigned seed = 7) {
  String s(size, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

/// Bytes of every value, the same for the same size.
inline std::string SourceBytes(std::size_t size) {
  std::mt19937 generator(static_cast<unsigned>(size) * 2654435761u);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace velor_test
